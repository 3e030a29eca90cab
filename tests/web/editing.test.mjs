// Editing as a person does it: the real pointer in the field and the real
// keys, the sidebar's own controls, undo and redo through every step; the
// right-click menu; a finger on a touch screen; the experiments opened from their dialog; a bad file refused in the reader's
// words; and a scene saved by the page (its download) opened again through
// the file input and by the native program, which runs it to the page's
// very field.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { assertSameBits } from './support/compare.mjs';
import {
  buttonNamed, chooseOption, controlLabelled, hook, hookArray, launchBrowser, missingForBrowserTests, nextPaint,
  openLab, startServer,
} from './support/lab.mjs';
import { headlessPath, nativeRun } from './support/native.mjs';
import { repoRoot } from './support/paths.mjs';

const skip = await missingForBrowserTests({ needHeadless: true });

// What an undo must bring back: the scene as the page would save it and
// what the page shows of it.
async function snapshot(page) {
  const { view, sources, listener, walls } = await hook(page, 'state');
  return { text: await hook(page, 'saveScene'), view, sources, listener, walls };
}

async function pointAt(page, x, y) {
  return hook(page, 'cellCentre', x, y);
}

async function clickCell(page, x, y) {
  const at = await pointAt(page, x, y);
  await page.mouse.click(at.x, at.y);
}

async function dragCells(page, [x0, y0], [x1, y1]) {
  const from = await pointAt(page, x0, y0);
  const to = await pointAt(page, x1, y1);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.up();
}

async function chord(page, ...keys) {
  for (const key of keys) await page.keyboard.down(key);
  for (const key of [...keys].reverse()) await page.keyboard.up(key);
}

// One tick and a paint, so an edit has surely reached the session and the
// canvas before the next step looks at it.
async function settle(page) {
  await hook(page, 'tick', 1);
  await nextPaint(page);
}

async function waitForFile(dir, ms = 10_000) {
  const end = Date.now() + ms;
  for (;;) {
    const names = (await readdir(dir)).filter((n) => !n.endsWith('.crdownload'));
    if (names.length) return path.join(dir, names[0]);
    if (Date.now() > end) assert.fail(`no download in ${dir} within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe('editing in the page', { skip: skip || false }, () => {
  let server;
  let browser;
  let downloads;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    downloads = await mkdtemp(path.join(tmpdir(), 'varn-downloads-'));
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
    if (downloads) await rm(downloads, { recursive: true, force: true });
  });

  test('pointer and keys edit the scene; undo and redo walk every step back and forth', async () => {
    const lab = await openLab(browser, server.url);
    const { page } = lab;
    try {
      await hook(page, 'manual', true);
      const tool = await controlLabelled(page, 'Tool');
      const view = await controlLabelled(page, 'View');
      const steps = [];  // [what, state before it, state after it]
      const step = async (what, action, check) => {
        const before = await snapshot(page);
        await action();
        await settle(page);
        const after = await snapshot(page);
        check(after, before);
        steps.push([what, before, after]);
      };

      await step('Clear', async () => (await buttonNamed(page, /^Clear$/)).click(), (s) => {
        assert.deepEqual([s.walls, s.sources, s.listener], [0, [], null]);
      });
      await step('a wall rectangle', async () => {
        await chooseOption(tool, 'Wall rectangle');
        await dragCells(page, [60, 30], [70, 45]);
      }, (s) => assert.equal(s.walls, 11 * 16));
      await step('a source', async () => {
        await chooseOption(tool, 'Sound source');
        await clickCell(page, 40, 60);
      }, (s) => {
        assert.deepEqual(s.sources.map(({ x, y }) => [x, y]), [[40, 60]]);
        assert.ok(s.listener, 'the first source brings a listener');
      });
      await step('the listener', async () => {
        await chooseOption(tool, 'Listener');
        await clickCell(page, 150, 80);
      }, (s) => assert.deepEqual(s.listener, { x: 150, y: 80 }));
      await step('the visible waves', async () => {
        // The View picker by keyboard: the next item after "Heat map".
        await view.focus();
        await page.keyboard.press('ArrowDown');
      }, (s, b) => {
        assert.equal(b.view, 'heat');
        assert.equal(s.view, 'waves');
        assert.equal(s.text, b.text, 'a view is not part of the scene');
      });
      assert.match((await hook(page, 'state')).status, /^Sources: 1 .*Listener: on/);

      // Every step taken back, last first, then done again, first first.
      for (const [what, before] of [...steps].reverse()) {
        await chord(page, 'Control', 'z');
        await settle(page);
        assert.deepEqual(await snapshot(page), before, `undo of ${what}`);
      }
      assert.equal((await hook(page, 'state')).canUndo, false);
      assert.equal((await hook(page, 'state')).sources.length, 2, 'back to the Demo');
      for (const [what, , after] of steps) {
        await chord(page, 'Control', 'y');
        await settle(page);
        assert.deepEqual(await snapshot(page), after, `redo of ${what}`);
      }
      assert.equal((await hook(page, 'state')).canRedo, false);
      await chord(page, 'Control', 'z');
      await chord(page, 'Control', 'Shift', 'Z');
      await settle(page);
      assert.deepEqual(await snapshot(page), steps.at(-1)[2], 'Ctrl+Shift+Z redoes too');
      // The picker shows the view an undo brought back.
      assert.equal(await view.evaluate((el) => el.selectedOptions[0].textContent.trim()), 'Visible waves');

      // D walks the listener a cell right: navigation, not an undo step.
      await page.keyboard.press('d');
      await settle(page);
      const walked = await hook(page, 'state');
      assert.deepEqual(walked.listener, { x: 151, y: 80 });
      await chord(page, 'Control', 'z');
      await settle(page);
      assert.equal((await hook(page, 'state')).view, 'heat', 'Ctrl+Z took back the view, not the walk');
      assert.deepEqual((await hook(page, 'state')).listener, { x: 151, y: 80 });
      lab.checkNoProblems();
    } finally {
      await page.close();
    }
  });

  test('a finger on a touch screen places a source and draws a wall', async () => {
    const lab = await openLab(browser, server.url,
      { viewport: { width: 1024, height: 768, deviceScaleFactor: 2, isMobile: true, hasTouch: true } });
    const { page } = lab;
    try {
      await hook(page, 'manual', true);
      const tool = await controlLabelled(page, 'Tool');
      await chooseOption(tool, 'Sound source');
      const at = await pointAt(page, 20, 100);
      await page.touchscreen.tap(at.x, at.y);
      await settle(page);
      assert.deepEqual((await hook(page, 'state')).sources.map(({ x, y }) => [x, y]).at(-1), [20, 100]);

      await chooseOption(tool, 'Wall rectangle');
      const walls = (await hook(page, 'state')).walls;
      const from = await pointAt(page, 150, 90);
      const to = await pointAt(page, 159, 94);
      await page.touchscreen.touchStart(from.x, from.y);
      for (let i = 1; i <= 8; ++i) {
        await page.touchscreen.touchMove(from.x + ((to.x - from.x) * i) / 8, from.y + ((to.y - from.y) * i) / 8);
      }
      await page.touchscreen.touchEnd();
      await settle(page);
      assert.equal((await hook(page, 'state')).walls, walls + 10 * 5, 'a 10 x 5 rectangle');
      lab.checkNoProblems();
    } finally {
      await page.close();
    }
  });

  test('the right-click menu edits the cell it opened on; Escape leaves it', async () => {
    const lab = await openLab(browser, server.url);
    const { page } = lab;
    const choose = async ([x, y], label) => {
      const at = await pointAt(page, x, y);
      await page.mouse.click(at.x, at.y, { button: 'right' });
      const item = await page.waitForSelector(`[role=menu]:not([hidden]) ::-p-text(${label})`,
        { visible: true, timeout: 5000 });
      if (label === 'Delete listener') await page.keyboard.press('Escape');
      else await item.click();
      await settle(page);
    };
    try {
      await hook(page, 'manual', true);
      const demo = await hook(page, 'saveScene');
      // The Demo's wooden block, cells 88..104 by 56..60.
      await choose([96, 58], 'Whole wall material: Concrete');
      const block = JSON.parse(await hook(page, 'saveScene')).walls.find((w) => w.from[0] === 88);
      assert.deepEqual(block, { from: [88, 56], to: [104, 60], material: 'concrete', thickness: 0.45 });
      await choose([38, 58], 'Delete source');
      assert.deepEqual((await hook(page, 'state')).sources.map(({ x, y }) => [x, y]), [[128, 38]]);
      const edited = await hook(page, 'saveScene');
      await choose([144, 58], 'Delete listener');
      assert.equal(await hook(page, 'saveScene'), edited, 'Escape chose nothing');
      assert.ok(await page.$eval('[role=menu]', (m) => !m.checkVisibility()), 'the menu is gone');
      await chord(page, 'Control', 'z');
      await chord(page, 'Control', 'z');
      await settle(page);
      assert.equal(await hook(page, 'saveScene'), demo, 'two undos bring the Demo back');
      lab.checkNoProblems();
    } finally {
      await page.close();
    }
  });

  test('every experiment opens from the Experiments dialog as its file reads, notes and view included', async () => {
    const lab = await openLab(browser, server.url);
    const { page } = lab;
    try {
      const dir = path.join(repoRoot, 'data/experiments');
      for (const name of (await readdir(dir)).filter((n) => n.endsWith('.varn.json')).sort()) {
        const text = await readFile(path.join(dir, name), 'utf8');
        const { title } = JSON.parse(text);
        await (await buttonNamed(page, /^Experiments(…|\.\.\.)$/)).click();
        const item = await page.waitForSelector(`dialog[open] ::-p-text(${title})`, { visible: true, timeout: 5000 });
        await item.click();
        await page.waitForFunction((title) => window.varnTest.saveScene().includes(JSON.stringify(title)),
          { timeout: 5000 }, title);
        // As the window does, Save writes the atmosphere the sliders stand
        // at: the file's values to the slider's step (17.8 may come back as
        // 17.800000000000004). Everything else comes back as the file has it.
        const saved = JSON.parse(await hook(page, 'saveScene'));
        const file = JSON.parse(text);
        for (const key of ['temperature', 'humidity', 'boost']) {
          assert.ok(Math.abs(saved.atmosphere[key] - file.atmosphere[key]) < 1e-9,
            `${name}: ${key} ${saved.atmosphere[key]} for ${file.atmosphere[key]}`);
        }
        delete saved.atmosphere;
        delete file.atmosphere;
        assert.deepEqual(saved, file, name);
        assert.equal((await hook(page, 'state')).view, 'acoustic-level', name);
        assert.ok(await page.evaluate((title) => [...document.querySelectorAll('h1, h2, h3')]
          .some((h) => h.checkVisibility() && h.textContent.trim() === title), title), `${name}: its title shows`);
      }
      lab.checkNoProblems();
    } finally {
      await page.close();
    }
  });

  test('a file that is no scene is refused with the reader\'s words, and the scene stays', async () => {
    const lab = await openLab(browser, server.url);
    const { page } = lab;
    const dir = await mkdtemp(path.join(tmpdir(), 'varn-bad-'));
    try {
      const demo = await readFile(path.join(repoRoot, 'data/scenes/demo.varn.json'), 'utf8');
      const cases = [
        ['a source off the grid', demo.replace('"x": 38,', '"x": 500,')],
        ['a key twice', demo.replace('"version": 1,', '"version": 1,\n  "version": 1,')],
        ['not JSON', demo.slice(0, 200)],
      ];
      for (const [what, text] of cases) {
        const file = path.join(dir, 'bad.varn.json');
        await writeFile(file, text);
        // The native program's refusal: "... FILE": line L, column C: why
        const nativeWords = await new Promise((resolve) => {
          execFile(headlessPath, ['--load', file, '--ticks', '0'], (error, stdout, stderr) => {
            assert.equal(error?.code, 2, `${what}: varn-headless refuses it`);
            resolve(stderr.trim().replace(/^.*?bad\.varn\.json": /, ''));
          });
        });
        const before = await hook(page, 'saveScene');
        const thrown = await page.evaluate((text) => {
          try {
            window.varnTest.loadScene(text);
            return null;
          } catch (e) {
            return e.message;
          }
        }, text);
        assert.equal(thrown, nativeWords, `${what}: loadScene's error`);
        // Through the file input: the same words on screen, the scene as it was.
        await (await page.$('input[type=file]')).uploadFile(file);
        await page.waitForFunction((words) => document.body.innerText.includes(words), { timeout: 5000 }, nativeWords)
          .catch(() => assert.fail(`${what}: the page does not show "${nativeWords}"`));
        assert.equal(await hook(page, 'saveScene'), before, `${what}: the scene stays`);
      }
      lab.checkNoProblems();
    } finally {
      await page.close();
      await rm(dir, { recursive: true, force: true });
    }
  });

  test('a saved scene opens again in the page and in varn-headless, to the same field', async () => {
    const lab = await openLab(browser, server.url);
    const { page } = lab;
    try {
      await hook(page, 'manual', true);
      const tool = await controlLabelled(page, 'Tool');
      await chooseOption(await controlLabelled(page, 'Material'), 'Concrete');
      await chooseOption(tool, 'Wall line');
      await dragCells(page, [100, 20], [120, 70]);
      await chooseOption(tool, 'Sound source');
      await clickCell(page, 150, 30);
      await chooseOption(tool, 'Listener');
      await clickCell(page, 110, 90);
      await settle(page);
      const edited = await hook(page, 'saveScene');

      // The Save button downloads what saveScene gives.
      await (await buttonNamed(page, /^Save(…|\.\.\.)?$/)).click();
      const file = await waitForFile(downloads);
      assert.match(path.basename(file), /\.varn\.json$/);
      const saved = await readFile(file, 'utf8');
      assert.equal(saved, edited);
      const scene = JSON.parse(saved);
      assert.deepEqual(scene.listener, { x: 110, y: 90 });
      assert.deepEqual(scene.sources.at(-1).x, 150);
      assert.ok(scene.walls.some((w) => w.material === 'concrete' && w.from[0] >= 100 && w.to[0] <= 120),
        'the wall line is in the file');

      // Another scene, then the file back through the file input.
      await (await buttonNamed(page, /^Room$/)).click();
      await settle(page);
      assert.notEqual(await hook(page, 'saveScene'), saved);
      const input = await page.$('input[type=file]');
      assert.ok(input, 'the page has a file input');
      await input.uploadFile(file);
      await page.waitForFunction((text) => window.varnTest.saveScene() === text, { timeout: 5000 }, saved);

      // A file dropped on the page opens too.
      const demo = await readFile(path.join(repoRoot, 'data/scenes/demo.varn.json'), 'utf8');
      const target = await pointAt(page, 96, 58);
      await page.evaluate((text, at) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([text], 'demo.varn.json', { type: 'application/json' }));
        const over = document.elementFromPoint(at.x, at.y);
        for (const type of ['dragenter', 'dragover', 'drop']) {
          over.dispatchEvent(new DragEvent(type, {
            bubbles: true, cancelable: true, dataTransfer: transfer, clientX: at.x, clientY: at.y,
          }));
        }
      }, demo, target);
      await page.waitForFunction(() => window.varnTest.state().sources.length === 2, { timeout: 5000 });

      // The saved file run here and by the native program: the same field,
      // picture and sound, to the bit.
      await page.evaluate((text) => window.varnTest.loadScene(text), saved);
      await hook(page, 'setView', 'heat');
      const ticks = 90;
      await hook(page, 'tick', ticks);
      const native = await nativeRun(saved, { view: 'heat', ticks });
      assertSameBits(await hookArray(page, 'field'), native.field, 'field');
      assertSameBits(await hookArray(page, 'picture'), native.picture, 'picture');
      assertSameBits(await hookArray(page, 'sound'), native.sound, 'sound');
      lab.checkNoProblems();
    } finally {
      await page.close();
    }
  });
});
