#!/usr/bin/env node
// Takes docs/web-page.png, the README's picture of the page: the built
// site (scripts/web.sh --build-only) in headless Chromium at 1366 x 768 (a
// small laptop's screen), the Demo running with its sound for two seconds,
// in the visible waves or the view named.
//   node scripts/web_screenshot.mjs [--view heat|waves|acoustic-level|acoustic-pressure] [OUTPUT.png]
import path from 'node:path';
import { hook, launchBrowser, openLab, startServer, startSound } from '../tests/web/support/lab.mjs';
import { repoRoot } from '../tests/web/support/paths.mjs';

const args = process.argv.slice(2);
const viewAt = args.indexOf('--view');
const view = viewAt >= 0 ? args.splice(viewAt, 2)[1] : 'waves';
const output = args[0] ?? path.join(repoRoot, 'docs/web-page.png');
const server = await startServer();
const browser = await launchBrowser();
try {
  const lab = await openLab(browser, server.url, { viewport: { width: 1366, height: 768, deviceScaleFactor: 1 } });
  await startSound(lab.page);
  await hook(lab.page, 'setView', view);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  // The pointer away from the controls, so no tooltip or hover shows.
  await lab.page.mouse.move(1365, 767);
  await lab.page.screenshot({ path: output, type: 'png' });
  lab.checkNoProblems();
  console.log(`wrote ${output}`);
} finally {
  await browser.close();
  await server.stop();
}
