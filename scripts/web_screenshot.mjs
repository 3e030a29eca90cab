#!/usr/bin/env node
// Takes docs/web-page.png, the README's picture of the page: the built
// site (scripts/web.sh --build-only) in headless Chromium at 1280 x 860,
// the Demo running with its sound for two seconds.
//   node scripts/web_screenshot.mjs [OUTPUT.png]
import path from 'node:path';
import { launchBrowser, openLab, startServer, startSound } from '../tests/web/support/lab.mjs';
import { repoRoot } from '../tests/web/support/paths.mjs';

const output = process.argv[2] ?? path.join(repoRoot, 'docs/web-page.png');
const server = await startServer();
const browser = await launchBrowser();
try {
  const lab = await openLab(browser, server.url);
  await startSound(lab.page);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  // The pointer away from the controls, so no tooltip or hover shows.
  await lab.page.mouse.move(1279, 859);
  await lab.page.screenshot({ path: output, type: 'png' });
  lab.checkNoProblems();
  console.log(`wrote ${output}`);
} finally {
  await browser.close();
  await server.stop();
}
