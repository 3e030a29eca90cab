#!/usr/bin/env node
// The browser edition's speed in Debian's headless Chromium (not a test):
//   - the Demo's tick in the heat map, as the test hook steps it (the tick,
//     its picture and its 1600 frames of sound), in ms and as a share of
//     the 33.3 ms a tick has;
//   - the acoustic view: a simulated second (30 ticks with the ears' sound)
//     against the wall clock, the real-time factor;
//   - the page running on its own, untouched, before the click that starts
//     its sound, then with its sound in the heat map and in the acoustic
//     view: the CPU of every Chromium process over 10 s (from /proc), as a
//     share of one core, by process type, and the busiest threads.
// Needs the site (scripts/web.sh --build-only) and tests/web's npm packages.
//   node bench/web_bench.mjs [--seconds 10]
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import {
  chooseOption, controlLabelled, hook, launchBrowser, openLab, startServer, startSound,
} from '../tests/web/support/lab.mjs';
import { repoRoot } from '../tests/web/support/paths.mjs';

const seconds = Number(process.argv[process.argv.indexOf('--seconds') + 1] || 10) || 10;
const ticksPerSecond = 30;
const tickBudgetMs = 1000 / ticksPerSecond;
const clockTicks = 100;  // USER_HZ: /proc's unit of CPU time

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// utime + stime of a process or thread, from its stat line (the name in
// parentheses may hold spaces).
async function cpuTicks(statFile) {
  const text = await readFile(statFile, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), ppid: Number(fields[1]),
    cpu: Number(fields[11]) + Number(fields[12]) };
}

// Every thread of the browser and its descendants, by "pid/tid", with its
// process's type (browser, renderer, gpu-process, utility) and its name.
async function threadsOf(rootPid) {
  const parents = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parents.set(Number(entry), (await cpuTicks(`/proc/${entry}/stat`)).ppid);
    } catch { /* gone meanwhile */ }
  }
  const tree = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parents) if (tree.has(ppid) && !tree.has(pid)) { tree.add(pid); grew = true; }
  }
  const threads = new Map();
  for (const pid of tree) {
    try {
      // Chromium rewrites its children's titles: one string with spaces.
      const cmdline = (await readFile(`/proc/${pid}/cmdline`, 'utf8')).split(/[\0 ]/);
      const type = cmdline.find((a) => a.startsWith('--type='))?.slice(7) ?? (pid === rootPid ? 'browser' : 'other');
      for (const tid of await readdir(`/proc/${pid}/task`)) {
        const t = await cpuTicks(`/proc/${pid}/task/${tid}/stat`);
        threads.set(`${pid}/${tid}`, { type, name: t.name, cpu: t.cpu });
      }
    } catch { /* gone meanwhile */ }
  }
  return threads;
}

// The share of one core the whole browser takes over `seconds`, with the
// busiest threads.
async function cpuOver(browser, secondsToWatch) {
  const pid = browser.process().pid;
  const before = await threadsOf(pid);
  const start = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, secondsToWatch * 1000));
  const after = await threadsOf(pid);
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  const used = [];
  for (const [key, t] of after) used.push({ ...t, cpu: t.cpu - (before.get(key)?.cpu ?? 0) });
  const share = (ticks) => ticks / clockTicks / wall;
  const total = share(used.reduce((sum, t) => sum + t.cpu, 0));
  const byType = {};
  for (const t of used) byType[t.type] = (byType[t.type] ?? 0) + share(t.cpu);
  const busiest = used.filter((t) => t.cpu > 0).sort((a, b) => b.cpu - a.cpu).slice(0, 5)
    .map((t) => `${t.type}:${t.name} ${(100 * share(t.cpu)).toFixed(1)} %`);
  return { total, byType, busiest };
}

function percent(x) {
  return `${(100 * x).toFixed(1)} %`;
}

function report(title, cpu) {
  const types = Object.entries(cpu.byType).filter(([, v]) => v > 0.0005)
    .map(([k, v]) => `${k} ${percent(v)}`).join(', ');
  console.log(`${title}: ${percent(cpu.total)} of a core (${types}); busiest: ${cpu.busiest.join(', ')}`);
}

// ms a tick over `rounds` runs of `ticks` ticks, as the test hook takes them.
async function timeTicks(page, ticks, rounds) {
  const times = [];
  for (let r = 0; r < rounds; ++r) {
    times.push(await page.evaluate((n) => {
      const t0 = performance.now();
      window.varnTest.tick(n);
      return (performance.now() - t0) / n;
    }, ticks));
  }
  return median(times);
}

const server = await startServer();
const browser = await launchBrowser();
try {
  console.log(`${await browser.version()}, ${seconds} s a figure`);
  const demo = await readFile(path.join(repoRoot, 'data/scenes/demo.varn.json'), 'utf8');

  // The session stepped through the hook, on a page of its own.
  const stepped = await openLab(browser, server.url);
  await hook(stepped.page, 'manual', true);
  await stepped.page.evaluate((text) => window.varnTest.loadScene(text), demo);
  await hook(stepped.page, 'setView', 'heat');
  await timeTicks(stepped.page, 30, 1);  // warm-up: compiled code, caches
  const heatTick = await timeTicks(stepped.page, 60, 9);
  console.log(`Demo, heat map, a tick with its sound through the hook: ${heatTick.toFixed(3)} ms, ` +
    `${percent(heatTick / tickBudgetMs)} of the ${tickBudgetMs.toFixed(1)} ms budget`);
  await stepped.page.evaluate((text) => window.varnTest.loadScene(text), demo);
  await hook(stepped.page, 'setView', 'acoustic-level');
  await timeTicks(stepped.page, ticksPerSecond, 1);
  const acousticTick = await timeTicks(stepped.page, ticksPerSecond, 5);
  console.log(`Demo, acoustic level, a simulated second with its sound: ${(acousticTick * ticksPerSecond).toFixed(0)} ms ` +
    `(real-time factor ${(acousticTick / tickBudgetMs).toFixed(2)}: ${percent(acousticTick / tickBudgetMs)} of a core)`);
  stepped.checkNoProblems();
  await stepped.page.close();

  // Live and untouched, on a fresh page: its own clock and its AudioWorklet.
  const lab = await openLab(browser, server.url);
  const { page } = lab;
  await new Promise((resolve) => setTimeout(resolve, 2000));
  report('Demo running untouched before the click (no sound), heat map, whole browser', await cpuOver(browser, seconds));
  await startSound(page);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  report('Demo running untouched with sound, heat map, whole browser', await cpuOver(browser, seconds));
  // Beyond the agreed hook: what the page itself counts of its ticks and sound.
  const heatStats = await hook(page, 'soundStats').catch(() => null);
  if (heatStats) console.log(`  the page's own live tick: ${heatStats.meanTickMs.toFixed(3)} ms`);
  const view = await controlLabelled(page, 'View');
  await chooseOption(view, 'Acoustic level');
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const statsBefore = await hook(page, 'soundStats').catch(() => null);
  report('Demo running untouched with sound, acoustic level, whole browser', await cpuOver(browser, seconds));
  const stats = await hook(page, 'soundStats').catch(() => null);
  if (stats && statsBefore) {
    console.log(`  the worklet over those ${seconds} s: ${stats.blocks - statsBefore.blocks} blocks, ` +
      `${(stats.underruns ?? 0) - (statsBefore.underruns ?? 0)} frames missed, a live tick ` +
      `${stats.meanTickMs.toFixed(2)} ms, cannot keep up: ${stats.cannotKeepUp}`);
  }
  lab.checkNoProblems();
} finally {
  await browser.close();
  await server.stop();
}
