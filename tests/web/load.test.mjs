// The page as a person first meets it: the Demo running and drawn at the
// screen's pixel ratio, all of it on a small laptop's screen, the status
// line read out and following the controls, and the sound waiting for a
// click, then running.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { decodePng } from './support/png.mjs';
import {
  controlLabelled, hook, hookArray, launchBrowser, missingForBrowserTests, nextPaint, openLab, soundPrompt,
  startServer, startSound,
} from './support/lab.mjs';

const skip = await missingForBrowserTests();

// Polls `condition` until it gives something true; `seen` says what was
// there instead when it never does.
async function waitFor(condition, what, ms = 10_000, seen = async () => '') {
  const end = Date.now() + ms;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) assert.fail(`not within ${ms} ms: ${what}; ${await seen()}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe('the page loads', { skip: skip || false }, () => {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    // No autoplay: the sound must wait for a real click.
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('the Demo runs on its own and is drawn at the device pixel ratio', async () => {
    const lab = await openLab(browser, server.url, { viewport: { width: 1280, height: 860, deviceScaleFactor: 2 } });
    const { page } = lab;
    try {
      const s = await hook(page, 'state');
      assert.equal(s.view, 'heat');
      assert.deepEqual(s.sources.map(({ x, y }) => [x, y]), [[38, 58], [128, 38]]);
      assert.deepEqual(s.listener, { x: 144, y: 58 });
      assert.ok(s.walls > 0, 'the Demo room has walls');
      assert.equal(s.canUndo, false);

      // The live clock moves the field without being asked. (The Demo's
      // heat map soon holds still: its tones are whole multiples of the 30
      // ticks a second.)
      const before = await hookArray(page, 'field');
      await waitFor(async () => {
        const now = await hookArray(page, 'field');
        return now.some((v, i) => v !== before[i]);
      }, 'the field moves while the Demo runs');

      const canvas = await page.$eval('#field', (c) => {
        // The content box: what the canvas's pixels are stretched over.
        const box = c.getBoundingClientRect();
        const cs = getComputedStyle(c);
        const px = (...names) => names.reduce((sum, name) => sum + parseFloat(cs[name]), 0);
        return {
          width: c.width,
          height: c.height,
          cssWidth: box.width - px('borderLeftWidth', 'borderRightWidth', 'paddingLeft', 'paddingRight'),
          cssHeight: box.height - px('borderTopWidth', 'borderBottomWidth', 'paddingTop', 'paddingBottom'),
        };
      });
      assert.ok(Math.abs(canvas.width - canvas.cssWidth * 2) <= 1 && Math.abs(canvas.height - canvas.cssHeight * 2) <= 1,
        `canvas ${canvas.width} x ${canvas.height} for ${canvas.cssWidth} x ${canvas.cssHeight} CSS pixels at ratio 2`);

      // Drawn, not blank: the field's part of the canvas holds the
      // picture's many colours.
      await nextPaint(page);
      const shot = decodePng(await (await page.$('#field')).screenshot({ type: 'png' }));
      const colours = new Set();
      for (let i = 0; i < shot.width * shot.height; i += 7) {
        const at = i * shot.channels;
        colours.add((shot.pixels[at] << 16) | (shot.pixels[at + 1] << 8) | shot.pixels[at + 2]);
      }
      assert.ok(colours.size >= 50, `the canvas shows ${colours.size} colours`);
      lab.checkNoProblems();
    } finally {
      await page.close();
    }
  });

  test('on a small laptop screen the whole field shows and every control can be reached', async () => {
    const lab = await openLab(browser, server.url, { viewport: { width: 1280, height: 720, deviceScaleFactor: 1 } });
    const { page } = lab;
    try {
      const layout = await page.evaluate(() => {
        const inView = (r) => r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
        const corners = [[0, 0], [191, 0], [0, 115], [191, 115]].map(([x, y]) => window.varnTest.cellCentre(x, y));
        const unreachable = [];
        for (const el of document.querySelectorAll('select, input:not([type=file]), button')) {
          if (!el.checkVisibility() || el.closest('dialog, [role=menu]')) continue;
          el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
          if (!inView(el.getBoundingClientRect())) unreachable.push(el.id || el.textContent.trim());
        }
        window.scrollTo(0, 0);
        return {
          overflowX: document.documentElement.scrollWidth > innerWidth,
          corners: corners.every(({ x, y }) => x >= 0 && y >= 0 && x < innerWidth && y < innerHeight),
          unreachable,
          controls: document.querySelectorAll('select, input[type=range], button').length,
        };
      });
      assert.equal(layout.overflowX, false, 'no sideways scrolling');
      assert.ok(layout.corners, 'the field\'s corner cells are on screen');
      assert.deepEqual(layout.unreachable, []);
      assert.ok(layout.controls >= 20, `${layout.controls} controls`);
      lab.checkNoProblems();
    } finally {
      await page.close();
    }
  });

  test('the status line is a live region and follows the atmosphere sliders', async () => {
    const lab = await openLab(browser, server.url);
    const { page } = lab;
    // What the hook calls the status line, and whether a live region reads
    // the same, in one look. The region may leave out the peak level, which
    // moves with every block: a screen reader would announce it endlessly.
    const look = () => page.evaluate(() => {
      const status = window.varnTest.state().status;
      const norm = (text) => text.replace(/\s+/g, ' ').trim();
      const regions = [...document.querySelectorAll('[aria-live], [role=status]')].map((el) => norm(el.textContent));
      const withoutPeak = norm(status.replace(/\s*\|\s*Peak \d+%/, ''));
      return { status, regions, read: regions.includes(norm(status)) || regions.includes(withoutPeak) };
    });
    const seen = async () => JSON.stringify(await look());
    try {
      const first = await waitFor(async () => {
        const l = await look();
        return l.read && l;
      }, 'a live region reads the status line', 5000, seen);
      assert.match(first.status, /^Sources: 2 .*Listener: on .*c = 345\.1 m\/s .*T = 18 C/);

      // The Temperature slider to its top by keyboard, as a person without a
      // mouse would: 50 °C, and the speed of sound it gives.
      const slider = await controlLabelled(page, 'Temperature');
      await slider.focus();
      await page.keyboard.press('End');
      await waitFor(async () => {
        const l = await look();
        return l.read && /c = 365\.9 m\/s .*T = 50 C/.test(l.status);
      }, 'the status line and its live region follow the slider', 5000, async () =>
        `${await seen()}, the slider at ${await slider.evaluate((el) => `${el.value} of ${el.max}`)}, ` +
        `the keyboard with ${await page.evaluate(() => document.activeElement?.id)}`);
      lab.checkNoProblems();
    } finally {
      await page.close();
    }
  });

  test('the sound waits for a click, then runs in the AudioWorklet', async () => {
    const lab = await openLab(browser, server.url);
    const { page } = lab;
    try {
      assert.equal((await hook(page, 'state')).soundState, 'click to start sound');
      assert.equal(await hook(page, 'audioRunning'), false);
      // The waiting state is on screen, and a click on it starts the sound.
      assert.ok(await soundPrompt(page), 'the page shows "click to start sound"');
      await startSound(page);
      assert.equal((await hook(page, 'state')).soundState, 'running');
      lab.checkNoProblems();
    } finally {
      await page.close();
    }
  });
});
