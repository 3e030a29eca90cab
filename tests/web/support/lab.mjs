// The page under test: the built site served by web/serve.mjs, Debian's
// Chromium driven headless through puppeteer-core, and a page that records
// every console error, page error, unhandled rejection and failed request,
// so that a test can fail on any of them.
import { spawn } from 'node:child_process';
import { access } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import puppeteer from 'puppeteer-core';
import { repoRoot, siteDir } from './paths.mjs';

export const chromiumPath = process.env.VARN_CHROMIUM ?? '/usr/bin/chromium';

async function exists(file) {
  try {
    await access(file);
    return true;
  } catch {
    return false;
  }
}

// Why the browser tests cannot run here, or '' when they can. On CI a
// missing browser or site is a failure, not a reason to skip.
export async function missingForBrowserTests({ needHeadless = false } = {}) {
  const missing = [];
  if (!(await exists(chromiumPath))) missing.push(`no browser at ${chromiumPath} (apt-get install chromium)`);
  if (!(await exists(path.join(siteDir, 'index.html'))))
    missing.push(`no site in ${siteDir} (scripts/web.sh --build-only)`);
  if (needHeadless) {
    const { headlessBuilt, headlessPath } = await import('./native.mjs');
    if (!(await headlessBuilt()))
      missing.push(`no ${headlessPath} (cmake --build --preset default --target varn-headless)`);
  }
  const why = missing.join('; ');
  if (why && process.env.CI === 'true') throw new Error(`the browser tests cannot run: ${why}`);
  return why;
}

// `node web/serve.mjs DIR 0`; resolves with its address once it prints it.
export async function startServer(dir = siteDir) {
  const child = spawn(process.execPath, [path.join(repoRoot, 'web/serve.mjs'), dir, '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('web/serve.mjs printed no address in 10 s')), 10_000);
    child.once('exit', (code) => reject(new Error(`web/serve.mjs ended (${code}) before serving`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      const m = /^serving (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line.trim());
      if (m) resolve(m[1]);
      else reject(new Error(`web/serve.mjs's first line is not its address: ${JSON.stringify(line)}`));
    });
  });
  child.removeAllListeners('exit');
  return {
    url,
    async stop() {
      if (child.exitCode !== null) return;
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await gone;
    },
  };
}

export async function launchBrowser({ autoplay = false } = {}) {
  const args = [
    // The page's own sound must start only after a real click, as for a
    // person; tests that do not click ask for autoplay.
    ...(autoplay ? ['--autoplay-policy=no-user-gesture-required'] : []),
    '--mute-audio',
    '--no-first-run',
    '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args,
    protocolTimeout: 120_000,
  });
}

// A new tab on the lab, with `window.varnTest.ready` awaited. `problems`
// collects everything that must fail a test; `checkNoProblems` throws them.
export async function openLab(browser, url, { viewport = { width: 1280, height: 860, deviceScaleFactor: 1 } } = {}) {
  const page = await browser.newPage();
  // Also told at once, so that a test failing on something else still
  // shows what the page reported on the way.
  const problems = [];
  problems.push = (...items) => {
    for (const item of items) process.stderr.write(`[page] ${item}\n`);
    return Array.prototype.push.apply(problems, items);
  };
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const where = message.location();
    problems.push(`console error: ${message.text()}${where?.url ? ` (${where.url}:${where.lineNumber})` : ''}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.stack ?? error.message ?? error}`));
  page.on('requestfailed', (request) => {
    const failure = request.failure()?.errorText ?? '';
    // A download the test asked for ends the request as aborted.
    if (failure !== 'net::ERR_ABORTED') problems.push(`request failed: ${request.url()} ${failure}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()} for ${response.url()}`);
  });
  await page.evaluateOnNewDocument(() => {
    window.addEventListener('unhandledrejection', (event) => {
      const reason = event.reason;
      console.error(`unhandled rejection: ${reason?.stack ?? reason}`);
    });
  });
  await page.setViewport(viewport);
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.varnTest !== undefined, { timeout: 20_000 });
  await page.evaluate(() => window.varnTest.ready);
  return {
    page,
    problems,
    checkNoProblems() {
      if (problems.length) throw new Error(`the page reported:\n  ${problems.join('\n  ')}`);
    },
  };
}

// Calls `varnTest[name](...args)` in the page (awaited) and brings its
// typed-array result over as bytes, so every bit (NaN payloads, -0)
// arrives as it was.
export async function hookArray(page, name, ...args) {
  const { type, base64 } = await page.evaluate(async (name, args) => {
    const value = await window.varnTest[name](...args);
    if (!ArrayBuffer.isView(value)) throw new Error(`varnTest.${name} gave ${Object.prototype.toString.call(value)}`);
    const bytes = new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { type: value.constructor.name, base64: btoa(text) };
  }, name, args);
  const bytes = Buffer.from(base64, 'base64');
  const copy = new Uint8Array(bytes);  // own, aligned buffer
  const types = { Float64Array, Uint8Array, Int16Array, Uint8ClampedArray, Float32Array };
  const Type = types[type];
  if (!Type) throw new Error(`varnTest.${name} gave a ${type}`);
  return new Type(copy.buffer, 0, copy.byteLength / Type.BYTES_PER_ELEMENT);
}

export function hook(page, name, ...args) {
  return page.evaluate((name, args) => window.varnTest[name](...args), name, args);
}

// Waits until two animation frames have passed, so what the last tick drew
// is on the canvas.
export function nextPaint(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// The element a visible <label> (or aria-label) with this text names. A
// slider's label may go on with its value ("Temperature 17.8 °C").
export async function controlLabelled(page, text) {
  const handle = await page.evaluateHandle((text) => {
    const norm = (s) => s.replace(/\s+/g, ' ').trim();
    const labels = [...document.querySelectorAll('label')].filter((label) => label.control);
    const exact = labels.find((label) => norm(label.textContent) === text);
    if (exact) return exact.control;
    const valued = labels.find((label) => norm(label.textContent).startsWith(`${text} `) &&
      label.control.type === 'range');
    if (valued) return valued.control;
    for (const el of document.querySelectorAll('[aria-label]')) {
      if (norm(el.getAttribute('aria-label')) === text) return el;
    }
    for (const el of document.querySelectorAll('[aria-labelledby]')) {
      const ids = el.getAttribute('aria-labelledby').split(/\s+/);
      if (norm(ids.map((id) => document.getElementById(id)?.textContent ?? '').join(' ')) === text) return el;
    }
    return null;
  }, text);
  const element = handle.asElement();
  if (!element) throw new Error(`no control labelled ${JSON.stringify(text)}`);
  return element;
}

// A <button> (or input button) by its visible text.
export async function buttonNamed(page, pattern) {
  const handle = await page.evaluateHandle((source, flags) => {
    const re = new RegExp(source, flags);
    for (const el of document.querySelectorAll('button, input[type=button], input[type=submit]')) {
      const name = (el.textContent || el.value || el.getAttribute('aria-label') || '').trim();
      if (re.test(name)) return el;
    }
    return null;
  }, pattern.source, pattern.flags);
  const element = handle.asElement();
  if (!element) throw new Error(`no button named ${pattern}`);
  return element;
}

// Picks the <option> with this visible text, as a person choosing it in the
// list does (the page sees input and change events).
export async function chooseOption(select, text) {
  const value = await select.evaluate((el, text) => {
    const option = [...el.options].find((o) => o.textContent.replace(/\s+/g, ' ').trim() === text);
    return option ? option.value : null;
  }, text);
  if (value === null) throw new Error(`no option ${JSON.stringify(text)}`);
  await select.select(value);
}

// The "click to start sound" prompt, however it is capitalised, once it is
// on screen; null when none shows within `ms`.
export async function soundPrompt(page, ms = 5000) {
  try {
    await page.waitForFunction(() => [...document.querySelectorAll('button, [role=button], p, div, span')]
      .some((el) => /click to start sound/i.test(el.textContent) && el.children.length === 0 && el.checkVisibility()),
    { timeout: ms });
  } catch {
    return null;
  }
  const handle = await page.evaluateHandle(() => [...document.querySelectorAll('button, [role=button], p, div, span')]
    .find((el) => /click to start sound/i.test(el.textContent) && el.children.length === 0 && el.checkVisibility()));
  return handle.asElement();
}

// A click on that prompt (a real click: the user gesture browsers ask
// for), then until the worklet has rendered.
export async function startSound(page) {
  const prompt = await soundPrompt(page);
  if (!prompt) throw new Error('the page shows no "click to start sound"');
  await prompt.click();
  const end = Date.now() + 10_000;
  while (!(await hook(page, 'audioRunning'))) {
    if (Date.now() > end) throw new Error('the sound did not start within 10 s of the click');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
