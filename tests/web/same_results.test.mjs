// The page's field, picture and sound equal the native program's for the
// same scene file and the same ticks: the session stepped through the test
// hook against `varn-headless --load FILE --view V --ticks N`. The sound is
// checked twice: as the page records it on its main thread, and as its
// AudioWorklet's own WebAssembly instance renders it.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { assertSameBits, largestDifference } from './support/compare.mjs';
import { hook, hookArray, launchBrowser, missingForBrowserTests, nextPaint, openLab, startServer } from './support/lab.mjs';
import { nativeRun } from './support/native.mjs';
import { repoRoot } from './support/paths.mjs';

const kCells = 192 * 116;

// The visible-waves drive takes the C library's sine and cosine each tick;
// the page's (musl's, in WebAssembly) differ from glibc's in the last bit
// for some arguments, so that field may differ by rounding: at most 1.2e-15
// (field peak near 0.9) in the core's WebAssembly tests. Its picture and
// sound still come out to the bit.
const kWavesFieldBound = 1.2e-15;

const cases = [
  { name: 'Demo, heat map', file: 'data/scenes/demo.varn.json', view: 'heat', native: 'heat', ticks: 150 },
  { name: 'Demo, visible waves', file: 'data/scenes/demo.varn.json', view: 'waves', native: 'waves', ticks: 90,
    fieldBound: kWavesFieldBound },
  { name: 'Corridor, heat map', file: 'data/scenes/corridor.varn.json', view: 'heat', native: 'heat', ticks: 120 },
  // The experiment names the acoustic view itself: opening it switches.
  { name: 'Double slit, acoustic level', file: 'data/experiments/double-slit.varn.json', view: 'acoustic-level',
    native: 'acoustic', ticks: 45 },
  { name: 'Room, acoustic level', file: 'data/scenes/room.varn.json', view: 'acoustic-level', native: 'acoustic',
    ticks: 30 },
  // The pressure display: the same field and sound; varn-headless draws
  // only the level, so the picture is not compared.
  { name: 'Open field, acoustic pressure', file: 'data/scenes/open.varn.json', view: 'acoustic-pressure',
    native: 'acoustic', ticks: 20, levelPicture: false },
];

const skip = await missingForBrowserTests({ needHeadless: true });

describe('the page gives the native program\'s results', { skip: skip || false }, () => {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    // The worklet renders only once its AudioContext runs; no click here.
    browser = await launchBrowser({ autoplay: true });
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  for (const c of cases) {
    test(`${c.name}, ${c.ticks} ticks`, async (t) => {
      const sceneText = await readFile(path.join(repoRoot, c.file), 'utf8');
      const nativeDone = nativeRun(sceneText, { view: c.native, ticks: c.ticks });
      const lab = await openLab(browser, server.url);
      try {
        const { page } = lab;
        await hook(page, 'manual', true);
        await page.evaluate((text) => window.varnTest.loadScene(text), sceneText);
        if ((await hook(page, 'state')).view !== c.view) await hook(page, 'setView', c.view);
        assert.equal((await hook(page, 'state')).view, c.view);
        await hook(page, 'tick', c.ticks);

        const native = await nativeDone;
        assert.deepEqual(native.pictureSize, [192, 116]);
        const field = await hookArray(page, 'field');
        assert.equal(field.length, kCells);
        if (c.fieldBound) {
          const { largest, differing } = largestDifference(field, native.field, c.fieldBound, 'field');
          t.diagnostic(`field: ${differing} of ${kCells} values differ, the largest by ${largest} (bound ${c.fieldBound})`);
        } else {
          assertSameBits(field, native.field, 'field');
        }
        // Not a still field: a run that drew nothing would match a run
        // that drew nothing.
        assert.ok(field.some((v) => v !== 0), 'the field moved');

        const picture = await hookArray(page, 'picture');
        if (c.levelPicture !== false) assertSameBits(picture, native.picture, 'picture');
        else assert.ok(picture.some((v, i) => v !== native.picture[i]), 'the pressure display is not the level\'s');

        const blocks = Math.ceil((c.ticks * 1600) / 1024);
        assert.equal(native.sound.length, blocks * 1024 * 2);
        assert.ok(native.sound.some((s) => s !== 0), 'the listener hears something');
        assertSameBits(await hookArray(page, 'sound'), native.sound, 'sound (main thread)');
        assertSameBits(await hookArray(page, 'workletSound', c.ticks), native.sound, 'sound (AudioWorklet)');

        await assertCanvasShowsPicture(t, page, picture);
        lab.checkNoProblems();
      } finally {
        await lab.page.close();
      }
    });
  }
});

// The canvas shows the picture: about every cell's centre (from
// varnTest.cellCentre) the screenshot has the picture's colour for that
// cell, but for the cells under the markers of the sources and the
// listener. The pixel at the centre or one beside it: a guide line one
// pixel wide may cross the centre.
async function assertCanvasShowsPicture(t, page, picture) {
  await nextPaint(page);
  const { centres, markers, dpr } = await page.evaluate(() => {
    const centres = [];
    for (let y = 0; y < 116; ++y) for (let x = 0; x < 192; ++x) {
      const { x: cx, y: cy } = window.varnTest.cellCentre(x, y);
      centres.push(cx, cy);
    }
    const s = window.varnTest.state();
    const markers = s.sources.map(({ x, y }) => [x, y]);
    if (s.listener) markers.push([s.listener.x, s.listener.y]);
    return { centres, markers, dpr: window.devicePixelRatio };
  });
  const { decodePng } = await import('./support/png.mjs');
  const shot = decodePng(await page.screenshot({ type: 'png' }));
  let compared = 0;
  let equal = 0;
  for (let y = 0; y < 116; ++y) {
    for (let x = 0; x < 192; ++x) {
      if (markers.some(([mx, my]) => Math.abs(mx - x) <= 4 && Math.abs(my - y) <= 4)) continue;
      const i = y * 192 + x;
      const px = Math.floor(centres[2 * i] * dpr);
      const py = Math.floor(centres[2 * i + 1] * dpr);
      assert.ok(px >= 1 && py >= 1 && px + 1 < shot.width && py + 1 < shot.height, `cell (${x}, ${y}) is on screen`);
      const shows = ([dx, dy]) => {
        const at = ((py + dy) * shot.width + px + dx) * shot.channels;
        return [0, 1, 2].every((k) => shot.pixels[at + k] === picture[3 * i + k]);
      };
      compared += 1;
      if ([[0, 0], [-1, -1], [1, 1], [-1, 1], [1, -1]].some(shows)) equal += 1;
    }
  }
  t.diagnostic(`canvas: ${equal} of ${compared} cells show the picture's colour exactly`);
  // The view's name, the acoustic view's colour bar and scale bar lie over
  // a few percent of the cells. A picture drawn one cell off, mirrored or
  // in other colours matches far fewer: the waves and the levels change
  // from cell to cell.
  assert.ok(equal >= 0.95 * compared, `only ${equal} of ${compared} cells show the picture's colour`);
}
