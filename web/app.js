// The lab's page: one Lab from the WebAssembly module, ticked every 33 ms as
// the window ticks its session, the sidebar built from the core's table, the
// field drawn on a canvas, the sound in an AudioWorklet, and window.varnTest,
// the hook the browser tests step the lab through. The page draws and
// forwards events; the simulation, colours, mixer, tools and undo are all
// the core's.

import createLabModule from './varn_lab.js';

const kTickMs = 33;
const kGridWidth = 192;
const kGridHeight = 116;
const kSampleRate = 48000;
const ids = {
  tool: 101, material: 102, freq: 103, amp: 104, thickness: 105, temperature: 106,
  humidity: 107, boost: 108, clear: 109, volume: 110, mute: 111, open: 112, room: 113,
  corridor: 114, demo: 115, view: 116, experiments: 117, bench: 118,
};
const kViewNames = ['heat', 'waves', 'acoustic-level', 'acoustic-pressure'];
const kSceneButtons = new Set([ids.clear, ids.open, ids.room, ids.corridor, ids.demo]);

const $ = (id) => document.getElementById(id);
const fieldCanvas = $('field');
const scopeCanvas = $('scope');

// Anything that goes wrong is said on the console as an error, where the
// tests look, and on the page.
function fail(where, error) {
  console.error(`${where}: ${error?.stack ?? error}`);
  say(`Something went wrong (${where}); see the console.`);
}
function say(text) {
  $('message').textContent = text;
}

let resolveReady;
let rejectReady;
const ready = new Promise((resolve, reject) => {
  resolveReady = resolve;
  rejectReady = reject;
});
ready.catch(() => {});

let lab = null;
let manual = false;
let lastDrawn = null;      // the pixels last drawn, to skip a still picture
let heldKeys = 0;          // A, D, W, S as bits 1, 2, 4, 8
const controls = new Map();  // control id -> its element

// ---- sound ----
const sound = {
  context: null,
  node: null,
  bytes: null,          // the worklet module's bytes, fetched at start
  state: 'click to start sound',
  blocks: 0,            // blocks the worklet has rendered
  consumed: 0,          // the ears' frames it has taken
  consumedTold: 0,      // of which the lab has been told
  scope: null,
  replays: new Map(),
  nextReplay: 1,
  cannotKeepUp: false,
};

function soundRunning() {
  return sound.node !== null && sound.context?.state === 'running' && !sound.cannotKeepUp;
}

function soundStateWord() {
  if (sound.cannotKeepUp) return 'cannot keep up';
  if (sound.state !== 'running') return sound.state;
  return controls.get(ids.mute)?.checked ? 'muted' : 'running';
}

async function startSound() {
  if (sound.context) return;
  sound.state = 'starting';
  showSoundState();
  try {
    const context = new AudioContext({ sampleRate: kSampleRate, latencyHint: 'interactive' });
    sound.context = context;
    await context.audioWorklet.addModule('sound_worklet.js');
    const bytes = await soundBytes();
    const node = new AudioWorkletNode(context, 'varn-sound', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { bytes },
    });
    node.port.onmessage = (event) => fromWorklet(event.data);
    node.connect(context.destination);
    sound.node = node;
    if (context.state !== 'running') await context.resume();
    sound.state = context.state === 'running' ? 'running' : 'click to start sound';
    context.onstatechange = () => {
      sound.state = context.state === 'running' ? 'running' : 'click to start sound';
      showSoundState();
    };
  } catch (e) {
    sound.state = 'unavailable';
    fail('starting the sound', e);
  }
  showSoundState();
}

async function soundBytes() {
  if (!sound.bytes) {
    const response = await fetch('varn_sound.wasm');
    if (!response.ok) throw new Error(`varn_sound.wasm: ${response.status}`);
    sound.bytes = await response.arrayBuffer();
  }
  return sound.bytes.slice(0);
}

function fromWorklet(data) {
  if (data.type === 'block') {
    sound.blocks = data.blocks;
    sound.consumed = data.consumed;
    sound.underruns = data.underruns;
    sound.scope = data.scope;
    lab?.setPeak(data.peak);
    scopeDirty = true;
  } else if (data.type === 'replayed') {
    sound.replays.get(data.id)?.resolve(data.samples);
    sound.replays.delete(data.id);
  } else if (data.type === 'error') {
    fail('the sound worklet', data.message);
  }
}

function showSoundState() {
  const button = $('soundStart');
  const waiting = sound.state === 'click to start sound' || sound.state === 'starting';
  button.hidden = !waiting;
  button.textContent = sound.state === 'starting' ? 'Starting sound…' : 'Click to start sound';
  $('keepUp').hidden = !sound.cannotKeepUp;
  drawScope();
}

// A worklet for the test hook's replays when the page's own has not started:
// an offline context needs no click.
let replayNode = null;
async function replayPort() {
  if (sound.node) return sound.node.port;
  if (!replayNode) {
    replayNode = (async () => {
      const context = new OfflineAudioContext(2, kSampleRate, kSampleRate);
      await context.audioWorklet.addModule('sound_worklet.js');
      const node = new AudioWorkletNode(context, 'varn-sound', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: { bytes: await soundBytes() },
      });
      node.port.onmessage = (event) => fromWorklet(event.data);
      return node;
    })();
  }
  return (await replayNode).port;
}

// ---- the tick ----
// The acoustic view's solver must keep up with real time for its sound.
// Over the last two seconds: ticks that take most of their 33 ms, or the
// worklet finding the ears' queue empty for a tenth of its frames, mean this
// computer cannot; the sound then stops with a message, rather than
// stutter. A change of view tries again.
const recent = [];
let checkedView = -1;
const recentTicks = [];
function checkKeepingUp(ms) {
  recentTicks.push(ms);
  if (recentTicks.length > 60) recentTicks.shift();
  const view = lab.view();
  if (view !== checkedView) {
    checkedView = view;
    recent.length = 0;
    if (sound.cannotKeepUp) {
      sound.cannotKeepUp = false;
      showSoundState();
    }
  }
  // A hidden page's timers are slowed down on purpose: no verdict from that.
  if (document.hidden) recent.length = 0;
  if (view < 2 || sound.cannotKeepUp || !soundRunning() || document.hidden) return;
  recent.push({ ms, blocks: sound.blocks, underruns: sound.underruns ?? 0 });
  if (recent.length > 60) recent.shift();
  if (recent.length < 60) return;
  const first = recent[0];
  const last = recent[recent.length - 1];
  const mean = recent.reduce((a, r) => a + r.ms, 0) / recent.length;
  const frames = (last.blocks - first.blocks) * 1024;
  const starved = frames > 0 && (last.underruns - first.underruns) > 0.1 * frames;
  if (mean > 0.9 * kTickMs || starved) {
    sound.cannotKeepUp = true;
    showSoundState();
    say('This computer cannot keep up with the acoustic view in real time; its sound is paused.');
  }
}

let liveTicks = 0;
// A slider moved: the tick takes its value into the scene, and the status
// line shows it at once rather than at its next refresh.
let statusSoon = false;
function liveTick() {
  if (!lab || manual) return;
  liveTicks += 1;
  const started = performance.now();
  try {
    const running = soundRunning();
    const consumed = running ? sound.consumed - sound.consumedTold : 0;
    sound.consumedTold = sound.consumed;
    const statusDue = lab.liveTick(running, consumed);
    if (running) {
      const message = lab.soundMessage().slice();
      sound.node.port.postMessage({ type: 'tick', message }, [message.buffer]);
    }
    if (statusDue || statusSoon) {
      statusSoon = false;
      showStatus();
      if (benchOpen) showBench();
    }
    draw();
  } catch (e) {
    fail('the tick', e);
  }
  checkKeepingUp(performance.now() - started);
}

// ---- drawing ----
const picture = document.createElement('canvas');
picture.width = kGridWidth;
picture.height = kGridHeight;
const pictureContext = picture.getContext('2d');
const pictureImage = pictureContext.createImageData(kGridWidth, kGridHeight);
let canvasSize = { width: 0, height: 0, ratio: 1 };
let overlaysShown = '';
let scopeDirty = true;

// The canvas' content box (inside its border) in CSS pixels, which the lab's
// pointer positions and the drawing share.
function fieldOrigin() {
  const box = fieldCanvas.getBoundingClientRect();
  return { left: box.left + fieldCanvas.clientLeft, top: box.top + fieldCanvas.clientTop };
}

function fitCanvas() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, fieldCanvas.clientWidth);
  const height = Math.max(1, fieldCanvas.clientHeight);
  if (width === canvasSize.width && height === canvasSize.height && ratio === canvasSize.ratio) return;
  canvasSize = { width, height, ratio };
  fieldCanvas.width = Math.round(width * ratio);
  fieldCanvas.height = Math.round(height * ratio);
  lab?.setFieldSize(width, height);
  lastDrawn = null;
}

function draw() {
  if (!lab) return;
  fitCanvas();
  // The pixels' view last: a call that allocates may move the module's memory.
  benchMarks = JSON.parse(lab.benchJson());
  const overlays = JSON.stringify(lab.overlays()) + lab.markersJson() + lab.view() + lab.paused() +
    JSON.stringify(hoveredCell) + JSON.stringify(benchMarks.probes.map((p) => p.at)) +
    JSON.stringify(benchMarks.line?.ends);
  const pixels = lab.pixels();
  const same = lastDrawn !== null && overlays === overlaysShown && samePixels(pixels, lastDrawn);
  if (!same) {
    lastDrawn = pixels.slice();
    overlaysShown = overlays;
    paintField(pixels);
  }
  if (scopeDirty) drawScope();
}

function samePixels(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

function paintField(pixels) {
  const rgba = pictureImage.data;
  for (let i = 0; i < pixels.length; ++i) {
    const p = pixels[i];
    rgba[4 * i] = (p >>> 16) & 255;
    rgba[4 * i + 1] = (p >>> 8) & 255;
    rgba[4 * i + 2] = p & 255;
    rgba[4 * i + 3] = 255;
  }
  pictureContext.putImageData(pictureImage, 0, 0);
  const g = fieldCanvas.getContext('2d');
  const r = canvasSize.ratio;
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillStyle = '#0c101c';
  g.fillRect(0, 0, fieldCanvas.width, fieldCanvas.height);
  g.imageSmoothingEnabled = false;
  const rect = lab.pictureRect();
  const w = rect.right - rect.left;
  const h = rect.bottom - rect.top;
  // As the window draws it, a 2-pixel frame band, the cells unsmoothed, then
  // the markers; without the window's guide lines, so that every cell shows
  // its own colour.
  g.fillStyle = '#42526e';
  g.fillRect(Math.round((rect.left - 2) * r), Math.round((rect.top - 2) * r),
    Math.round((w + 4) * r), Math.round((h + 4) * r));
  g.drawImage(picture, Math.round(rect.left * r), Math.round(rect.top * r), Math.round(w * r), Math.round(h * r));
  g.setTransform(r, 0, 0, r, 0, 0);
  const markers = JSON.parse(lab.markersJson());
  const marker = (x, y, radius, fill) => {
    g.beginPath();
    g.arc(x - 0.5, y - 0.5, radius - 0.5, 0, 2 * Math.PI);
    g.fillStyle = fill;
    g.fill();
    g.lineWidth = 1;
    g.strokeStyle = '#000';
    g.stroke();
  };
  for (const [x, y] of markers.sources) marker(x, y, 7, '#ffd45c');
  if (markers.listener) marker(markers.listener[0], markers.listener[1], 8, '#5ff5ae');
  drawBenchMarks(g);
  drawColourBar(g, rect);
  drawScale(g, rect);
  const o = lab.overlays();
  g.strokeStyle = '#e6f0ff';
  g.lineWidth = 1;
  g.setLineDash([1, 2]);
  if (o.outline) {
    g.strokeRect(o.outline.left + 0.5, o.outline.top + 0.5,
      o.outline.right - o.outline.left - 1, o.outline.bottom - o.outline.top - 1);
  }
  if (o.line) {
    g.beginPath();
    g.moveTo(o.line.x0 + 0.5, o.line.y0 + 0.5);
    g.lineTo(o.line.x1 + 0.5, o.line.y1 + 0.5);
    g.stroke();
  }
  g.setLineDash([]);
  if (lab.paused()) {
    g.fillStyle = '#8cd2ff';
    g.font = 'bold 14px "DejaVu Sans", sans-serif';
    g.fillText('Paused (Space resumes, . steps)', 10, 20);
  }
}

// The acoustic view's decibel scale, in the margin beside the picture when
// there is room for it, else over the picture's right edge.
let colourBar = { view: -1, bar: null };
function drawColourBar(g, rect) {
  const view = lab.view();
  if (colourBar.view !== view) colourBar = { view, bar: lab.colourBar() };
  const bar = colourBar.bar;
  if (!bar) return;
  const ramps = bar.cool ? [bar.warm, bar.cool] : [bar.warm];
  const width = 10 * ramps.length;
  const height = Math.min(220, rect.bottom - rect.top - 40);
  if (height < 60) return;
  const room = canvasSize.width - rect.right;
  const x = room >= width + 60 ? rect.right + 12 : rect.right - width - 48;
  const y = rect.top + 24;
  g.fillStyle = 'rgba(10, 14, 24, 0.85)';
  g.fillRect(x - 4, y - 20, width + 48, height + 28);
  ramps.forEach((ramp, k) => {
    for (let i = 0; i < height; ++i) {
      const p = ramp[Math.round(((height - 1 - i) / (height - 1)) * (ramp.length - 1))];
      g.fillStyle = `#${p.toString(16).padStart(6, '0')}`;
      g.fillRect(x + 10 * k, y + i, 10, 1);
    }
  });
  g.strokeStyle = '#344460';
  g.strokeRect(x - 0.5, y - 0.5, width + 1, height + 1);
  g.fillStyle = '#b0c2dc';
  g.font = '10px "DejaVu Sans", sans-serif';
  g.fillText('dB SPL', x, y - 8);
  for (let db = bar.floor; db <= bar.ceiling + 1e-9; db += 10) {
    const ty = y + (height - 1) * (1 - (db - bar.floor) / (bar.ceiling - bar.floor));
    g.fillRect(x + width, Math.round(ty), 4, 1);
    g.fillText(String(db), x + width + 6, Math.round(ty) + 3);
  }
}

// The acoustic view's units: a scale bar of a round length in the picture's
// lower-left corner (the first of 1, 2, 0.5, 5, 0.2, 10, 0.1 m that comes out
// 60 to 160 pixels long) and above it the hovered cell's centre in metres.
let hoveredCell = null;
function drawScale(g, rect) {
  const metres = lab.metresPerCell();
  if (!metres) return;
  const cellPixels = (rect.right - rect.left) / kGridWidth;
  const length = [1, 2, 0.5, 5, 0.2, 10, 0.1].find((m) => {
    const px = (m / metres) * cellPixels;
    return px >= 60 && px <= 160;
  });
  g.font = '11px "DejaVu Sans", sans-serif';
  const x = rect.left + 10;
  let y = rect.bottom - 14;
  if (length) {
    const px = Math.round((length / metres) * cellPixels);
    const label = `${length} m`;
    g.fillStyle = 'rgba(10, 14, 24, 0.8)';
    g.fillRect(x - 4, y - 16, Math.max(px, g.measureText(label).width) + 8, 24);
    g.fillStyle = '#ecf4ff';
    g.fillRect(x, y, px, 2);
    g.fillRect(x, y - 4, 1, 6);
    g.fillRect(x + px - 1, y - 4, 1, 6);
    g.fillText(label, x, y - 5);
    y -= 26;
  }
  if (hoveredCell) {
    const text = `x ${((hoveredCell.x + 0.5) * metres).toFixed(2)} m, y ${((hoveredCell.y + 0.5) * metres).toFixed(2)} m`;
    g.fillStyle = 'rgba(10, 14, 24, 0.8)';
    g.fillRect(x - 4, y - 12, g.measureText(text).width + 8, 17);
    g.fillStyle = '#ecf4ff';
    g.fillText(text, x, y);
  }
}

function scopeWord() {
  if (!soundRunning()) return 'No audio';
  if (!JSON.parse(lab.stateJson()).listener) return 'No listener';
  if (controls.get(ids.mute)?.checked) return 'Muted';
  return '';
}

function drawScope() {
  scopeDirty = false;
  if (!lab) return;
  const ratio = window.devicePixelRatio || 1;
  const box = scopeCanvas.getBoundingClientRect();
  const width = Math.max(1, Math.round(box.width * ratio));
  const height = Math.max(1, Math.round(box.height * ratio));
  if (scopeCanvas.width !== width || scopeCanvas.height !== height) {
    scopeCanvas.width = width;
    scopeCanvas.height = height;
  }
  const word = scopeWord();
  $('scopeWord').textContent = word;
  const g = scopeCanvas.getContext('2d');
  g.fillStyle = '#0c101c';
  g.fillRect(0, 0, width, height);
  if (word !== '' || !sound.scope) return;
  const samples = sound.scope;
  const frames = samples.length / 2;
  const colours = ['#7ce0ff', '#ffd45c'];
  for (let channel = 0; channel < 2; ++channel) {
    g.strokeStyle = colours[channel];
    g.lineWidth = ratio;
    g.beginPath();
    const mid = (height / 4) * (1 + 2 * channel);
    for (let k = 0; k < frames; ++k) {
      const x = (k / (frames - 1)) * width;
      const y = mid - (samples[2 * k + channel] / 32768) * (height / 4);
      if (k === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    }
    g.stroke();
  }
}

function showStatus() {
  const text = lab.statusLine();
  const status = $('status');
  if (status.textContent !== text) status.textContent = text;
  // Read out when the scene or the air changes, not at every move of the
  // level meter.
  const spoken = text.replace(/\s*\|\s*Peak \d+%/, '');
  const live = $('statusSpoken');
  if (live.textContent !== spoken) live.textContent = spoken;
}

// ---- the bench: probes, the measuring line and its graph ----
let benchOpen = false;
let benchMarks = { probes: [], line: null };

function setBenchOpen(open) {
  benchOpen = open;
  $('bench').hidden = !open;
  controls.get(ids.bench)?.setAttribute('aria-pressed', String(open));
  if (open) showBench();
}

function drawBenchMarks(g) {
  if (benchMarks.line) {
    const [x0, y0, x1, y1] = benchMarks.line.ends;
    g.strokeStyle = '#7ce0ff';
    g.lineWidth = 2;
    g.beginPath();
    g.moveTo(x0 + 0.5, y0 + 0.5);
    g.lineTo(x1 + 0.5, y1 + 0.5);
    g.stroke();
  }
  g.font = 'bold 11px "DejaVu Sans", sans-serif';
  benchMarks.probes.forEach(({ at: [x, y] }, i) => {
    g.strokeStyle = '#000';
    g.fillStyle = '#ffffff';
    g.fillRect(x - 3, y - 3, 6, 6);
    g.strokeRect(x - 3.5, y - 3.5, 7, 7);
    g.fillText(String(i + 1), x + 6, y - 4);
  });
}

function showBench() {
  const bench = JSON.parse(lab.benchJson());
  $('benchListener').textContent = bench.listener;
  $('benchProbes').textContent = bench.probes.length
    ? bench.probes.map((p, i) => `Probe ${i + 1} at ${p.place}: ${p.reading}`).join('\n')
    : 'Choose the Probe tool and click in the field to read a place (up to eight; right-click one to delete it).';
  $('benchLineCaption').textContent = bench.line?.caption
    ?? 'Choose the Line tool and drag across the field for a graph along it.';
  $('slowMotion').checked = bench.slowMotion;
  $('slowNote').textContent = bench.slowNote;
  drawGraph(bench.line);
}

function drawGraph(line) {
  const canvas = $('benchGraph');
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const g = canvas.getContext('2d');
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillStyle = '#0c101c';
  g.fillRect(0, 0, width, height);
  if (!line || line.points.length === 0) return;
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  const finite = line.points.filter(([, v]) => Number.isFinite(v));
  const xs = line.points.map(([d]) => d);
  const values = finite.map(([, v]) => v);
  const x0 = Math.min(...xs);
  const x1 = Math.max(...xs);
  let y0 = values.length ? Math.min(...values) : 0;
  let y1 = values.length ? Math.max(...values) : 1;
  if (y1 - y0 < 1e-12) {
    y0 -= 1;
    y1 += 1;
  }
  const left = 34;
  const bottom = h - 16;
  const px = (d) => left + ((d - x0) / (x1 - x0 || 1)) * (w - left - 6);
  const py = (v) => 6 + (1 - (v - y0) / (y1 - y0)) * (bottom - 6);
  g.strokeStyle = '#344460';
  g.strokeRect(left - 0.5, 5.5, w - left - 5, bottom - 5);
  g.fillStyle = '#b0c2dc';
  g.font = '9px "DejaVu Sans", sans-serif';
  g.fillText(line.xLabel, left, h - 4);
  g.fillText(y1.toPrecision(3), 2, 14);
  g.fillText(y0.toPrecision(3), 2, bottom);
  g.strokeStyle = '#7ce0ff';
  g.lineWidth = 1.5;
  g.beginPath();
  let started = false;
  for (const [d, v] of line.points) {
    if (!Number.isFinite(v)) {
      started = false;
      continue;
    }
    if (started) g.lineTo(px(d), py(v));
    else g.moveTo(px(d), py(v));
    started = true;
  }
  g.stroke();
}

function download(name, blob) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

$('benchClose').addEventListener('click', () => setBenchOpen(false));
$('slowMotion').addEventListener('change', (event) => {
  lab.setSlowMotion(event.target.checked);
  showBench();
});
$('benchCsv').addEventListener('click', () => {
  download('bench.csv', new Blob([lab.benchCsv()], { type: 'text/csv' }));
});
$('benchPicture').addEventListener('click', () => {
  // The field as drawn, without the page around it.
  const rect = lab.pictureRect();
  const r = canvasSize.ratio;
  const shot = document.createElement('canvas');
  shot.width = Math.round((rect.right - rect.left) * r);
  shot.height = Math.round((rect.bottom - rect.top) * r);
  shot.getContext('2d').drawImage(fieldCanvas, Math.round(rect.left * r), Math.round(rect.top * r),
    shot.width, shot.height, 0, 0, shot.width, shot.height);
  shot.toBlob((blob) => blob && download('field.png', blob), 'image/png');
});

// ---- the sidebar, from the core's table ----
function buildSidebar() {
  const table = JSON.parse(lab.sidebarJson());
  const box = $('controls');
  box.textContent = '';
  let buttonRow = null;
  for (const c of table.controls) {
    const id = `control-${c.name}`;
    if (c.kind === 'button') {
      if (!buttonRow) {
        buttonRow = document.createElement('div');
        buttonRow.className = 'buttons';
        box.append(buttonRow);
      }
      const button = document.createElement('button');
      button.type = 'button';
      button.id = id;
      button.textContent = c.label;
      button.title = c.tooltip;
      button.addEventListener('click', () => onButton(c.id));
      buttonRow.append(button);
      controls.set(c.id, button);
      continue;
    }
    buttonRow = null;
    const wrap = document.createElement('div');
    wrap.className = 'control';
    const label = document.createElement('label');
    label.htmlFor = id;
    let element;
    if (c.kind === 'picker') {
      label.textContent = c.label;
      element = document.createElement('select');
      c.items.forEach((item, index) => element.add(new Option(item, String(index))));
      element.value = String(c.start);
      element.addEventListener('change', () => onPicker(c.id, Number(element.value)));
      wrap.append(label, element);
    } else if (c.kind === 'slider') {
      element = document.createElement('input');
      element.type = 'range';
      element.min = '0';
      element.max = String(table.positions);
      element.step = '1';
      element.value = String(c.start);
      const value = document.createElement('output');
      label.append(`${c.label} `, value);
      element.addEventListener('input', () => {
        lab.setPosition(c.id, Number(element.value));
        showSlider(c.id);
        statusSoon = true;
      });
      wrap.append(label, element);
      element.valueText = value;
      element.labelText = c.label;
    } else {
      wrap.classList.add('row');
      element = document.createElement('input');
      element.type = 'checkbox';
      element.checked = c.start !== 0;
      label.textContent = c.label;
      element.addEventListener('change', () => {
        lab.setPosition(c.id, element.checked ? 1 : 0);
        if (c.id === ids.mute) {
          lab.setMuted(element.checked);
          scopeDirty = true;
        }
      });
      wrap.append(element, label);
    }
    element.id = id;
    element.title = c.tooltip;
    if (c.kind !== 'slider') element.setAttribute('aria-description', c.tooltip);
    box.append(wrap);
    controls.set(c.id, element);
    if (c.kind === 'slider') showSlider(c.id);
  }
}

function showSlider(id) {
  const element = controls.get(id);
  const text = lab.sliderText(id);
  // "Frequency 430 Hz": the label is already there, the rest is the value.
  element.valueText.textContent = text.startsWith(element.labelText) ? text.slice(element.labelText.length + 1) : text;
  element.setAttribute('aria-valuetext', text);
}

// Sliders and pickers as the lab now has them (after an undo, a file).
function syncControls() {
  for (const [id, element] of controls) {
    if (element.type === 'range') {
      element.value = String(lab.position(id));
      showSlider(id);
    }
  }
  controls.get(ids.view).value = String(lab.view());
  lastDrawn = null;
  showStatus();
  scopeDirty = true;
}

function onPicker(id, index) {
  if (id === ids.view) {
    lab.setView(index);
    syncControls();
  } else {
    lab.setPosition(id, index);
  }
  draw();
}

function onButton(id) {
  if (id === ids.experiments) {
    openExperiments();
    return;
  }
  if (id === ids.bench) {
    setBenchOpen(!benchOpen);
    return;
  }
  if (kSceneButtons.has(id)) {
    lab.pressButton(id);
    showNotes();
    syncControls();
    draw();
  }
}

// ---- files ----
// What the page last opened or saved; edits since keep the page from
// closing without a question, as the window asks before it closes.
let savedState = '';
function markSaved() {
  savedState = lab.editState();
}
window.addEventListener('beforeunload', (event) => {
  if (lab && lab.editState() !== savedState) event.preventDefault();
});

function openText(text, name) {
  const error = lab.openText(text);
  if (error) {
    say(`Cannot open "${name}": ${error}`);
    return false;
  }
  markSaved();
  syncControls();
  showNotes();
  say(`Opened "${name}".`);
  draw();
  return true;
}

async function openFile(file) {
  if (!file) return;
  try {
    openText(await file.text(), file.name);
  } catch (e) {
    say(`Cannot open "${file.name}": ${e.message}`);
  }
}

function saveFile() {
  markSaved();
  download('scene.varn.json', new Blob([lab.saveText()], { type: 'application/json' }));
}

function showNotes() {
  const notes = JSON.parse(lab.notesJson());
  const box = $('notes');
  box.hidden = !notes.title && !notes.explanation;
  $('notesTitle').textContent = notes.title;
  $('notesText').textContent = notes.explanation;
  const list = $('notesTry');
  list.textContent = '';
  for (const thing of notes.thingsToTry) {
    const item = document.createElement('li');
    item.textContent = thing;
    list.append(item);
  }
  fitCanvas();
}

let experimentList = null;
async function openExperiments() {
  const dialog = $('experiments');
  try {
    if (!experimentList) {
      const response = await fetch('experiments/index.json');
      if (!response.ok) throw new Error(`experiments/index.json: ${response.status}`);
      experimentList = await response.json();
      const list = $('experimentList');
      for (const { file, title } of experimentList) {
        const item = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = title || file;
        button.addEventListener('click', async () => {
          dialog.close();
          const text = await (await fetch(`experiments/${file}`)).text();
          openText(text, title || file);
        });
        item.append(button);
        list.append(item);
      }
    }
    dialog.showModal();
  } catch (e) {
    fail('the experiments list', e);
  }
}

// ---- pointer, menu, keys ----
function pointAt(event) {
  const origin = fieldOrigin();
  return [Math.floor(event.clientX - origin.left), Math.floor(event.clientY - origin.top)];
}

let pointerId = null;
fieldCanvas.addEventListener('pointerdown', (event) => {
  if (!lab) return;
  fieldCanvas.focus();
  hideMenu();
  if (event.button === 2) return;  // the menu opens on contextmenu
  if (event.button !== 0 || pointerId !== null) return;
  pointerId = event.pointerId;
  fieldCanvas.setPointerCapture(event.pointerId);
  lab.pointerDown(...pointAt(event));
  draw();
  event.preventDefault();
});
fieldCanvas.addEventListener('pointermove', (event) => {
  if (!lab) return;
  if (pointerId !== null && event.pointerId !== pointerId) return;
  const point = pointAt(event);
  lab.pointerMove(...point);
  const cell = lab.cellAt(...point);
  const moved = JSON.stringify(cell) !== JSON.stringify(hoveredCell);
  hoveredCell = cell;
  if (pointerId !== null || (moved && lab.metresPerCell())) draw();
});
function pointerEnd(event) {
  if (!lab || event.pointerId !== pointerId) return;
  pointerId = null;
  const done = lab.pointerUp(...pointAt(event));
  if (done & 1) say('The scene already holds as many sources as it can; delete one to place another.');
  if (done & 2) say('Eight probes at most: right-click one to delete it.');
  if (done & 4) setBenchOpen(true);
  else if (benchOpen) showBench();
  showStatus();
  draw();
}
fieldCanvas.addEventListener('pointerup', pointerEnd);
fieldCanvas.addEventListener('pointerleave', () => {
  hoveredCell = null;
  draw();
});
fieldCanvas.addEventListener('pointercancel', pointerEnd);

fieldCanvas.addEventListener('contextmenu', (event) => {
  event.preventDefault();
  if (!lab) return;
  showMenu(JSON.parse(lab.openCellMenu(...pointAt(event))), event.clientX, event.clientY);
});

const menu = $('cellMenu');
function showMenu(items, x, y) {
  menu.textContent = '';
  if (items.length === 0) return;
  for (const item of items) {
    if (item === null) {
      menu.append(document.createElement('hr'));
      continue;
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('role', 'menuitem');
    button.textContent = item.label;
    button.addEventListener('click', () => {
      menu.hidden = true;
      fieldCanvas.focus();
      if (lab.chooseMenuItem(item.id)) {
        showStatus();
        if (benchOpen) showBench();
        draw();
      }
    });
    menu.append(button);
  }
  menu.hidden = false;
  const width = menu.offsetWidth;
  const height = menu.offsetHeight;
  menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - width))}px`;
  menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - height))}px`;
  menu.querySelector('button')?.focus();
}
// Dismissed: the menu's cell is forgotten, nothing is done.
function hideMenu() {
  if (menu.hidden) return;
  menu.hidden = true;
  lab?.chooseMenuItem(0);
}
menu.addEventListener('keydown', (event) => {
  const buttons = [...menu.querySelectorAll('button')];
  const at = buttons.indexOf(document.activeElement);
  if (event.key === 'Escape') {
    hideMenu();
    fieldCanvas.focus();
  } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    const step = event.key === 'ArrowDown' ? 1 : -1;
    buttons[(at + step + buttons.length) % buttons.length]?.focus();
  } else {
    return;
  }
  event.preventDefault();
  event.stopPropagation();
});
document.addEventListener('pointerdown', (event) => {
  if (!menu.contains(event.target)) hideMenu();
}, true);

const kMoveBits = { KeyA: 1, KeyD: 2, KeyW: 4, KeyS: 8 };
function typingInto(target) {
  return target instanceof HTMLInputElement && (target.type === 'text' || target.type === 'number');
}
document.addEventListener('keydown', (event) => {
  if (!lab || typingInto(event.target) || $('experiments').open) return;
  const chord = event.ctrlKey || event.metaKey;
  const key = event.key.toLowerCase();
  if (chord && !event.altKey) {
    if (key === 'z' && !event.shiftKey) travel('undo');
    else if ((key === 'z' && event.shiftKey) || key === 'y') travel('redo');
    else if (key === 'o') $('fileInput').click();
    else if (key === 's') saveFile();
    else if (key === 'e') openExperiments();
    else return;
    event.preventDefault();
    return;
  }
  if (event.altKey || !menu.hidden) return;
  const bit = kMoveBits[event.code];
  if (bit) {
    heldKeys |= bit;
    lab.setKeys(heldKeys);
    lab.movementKey();
    draw();
    event.preventDefault();
    return;
  }
  if (event.key === 'Enter' && event.target instanceof HTMLInputElement && event.target.type === 'checkbox') {
    // Space pauses, so a box is ticked with Enter, as in the window.
    event.target.click();
    event.preventDefault();
    return;
  }
  if (event.key === ' ' || event.code === 'Space') {
    // Space pauses everywhere, as in the window; a button takes Enter.
    if (!event.repeat) lab.togglePause();
    draw();
    event.preventDefault();
  } else if (event.key === '.') {
    lab.requestStep();
    event.preventDefault();
  }
});
document.addEventListener('keyup', (event) => {
  const bit = kMoveBits[event.code];
  if (bit && lab) {
    heldKeys &= ~bit;
    lab.setKeys(heldKeys);
  }
});
window.addEventListener('blur', () => {
  heldKeys = 0;
  lab?.setKeys(0);
});

function travel(direction) {
  if (lab[direction]()) {
    syncControls();
    draw();
  }
}

// ---- drop a file anywhere ----
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  openFile(event.dataTransfer?.files?.[0]);
});

$('openFile').addEventListener('click', () => $('fileInput').click());
$('fileInput').addEventListener('change', (event) => {
  openFile(event.target.files[0]);
  event.target.value = '';
});
$('saveFile').addEventListener('click', () => saveFile());
$('soundStart').addEventListener('click', () => startSound());
// Browsers let sound start only on a person's gesture: the first one starts it.
for (const type of ['pointerdown', 'keydown']) {
  document.addEventListener(type, () => {
    if (!sound.context) startSound();
  }, { once: true, capture: true });
}
window.addEventListener('resize', () => {
  fitCanvas();
  scopeDirty = true;
  draw();
});

// ---- the test hook ----
function needLab() {
  if (!lab) throw new Error('varnTest: the lab is not ready yet (await varnTest.ready)');
  return lab;
}
const varnTest = {
  ready,
  manual(on) {
    needLab();
    if (manual && !on) lab.resumeLive();
    manual = Boolean(on);
    sound.consumedTold = sound.consumed;
  },
  loadScene(text) {
    const error = needLab().openText(String(text));
    if (error) throw new Error(error);
    markSaved();
    lab.restartRecording();
    syncControls();
    showNotes();
    draw();
  },
  saveScene() {
    return needLab().saveText();
  },
  setView(name) {
    const index = kViewNames.indexOf(name);
    if (index < 0) throw new Error(`varnTest.setView: unknown view "${name}"`);
    needLab().setView(index);
    syncControls();
    draw();
  },
  tick(n = 1) {
    needLab().manualTicks(Math.max(0, Math.trunc(n)));
    draw();
  },
  field() {
    return needLab().field().slice();
  },
  picture() {
    const pixels = needLab().pixels();
    const rgb = new Uint8Array(pixels.length * 3);
    for (let i = 0; i < pixels.length; ++i) {
      rgb[3 * i] = (pixels[i] >>> 16) & 255;
      rgb[3 * i + 1] = (pixels[i] >>> 8) & 255;
      rgb[3 * i + 2] = pixels[i] & 255;
    }
    return rgb;
  },
  sound() {
    return needLab().sound().slice();
  },
  async workletSound(ticks) {
    needLab();
    const count = ticks === undefined ? lab.replayTicks() : Math.min(Math.trunc(ticks), lab.replayTicks());
    const messages = [];
    const blocks = [];
    for (let t = 0; t < count; ++t) {
      messages.push(lab.replayMessage(t).slice());
      blocks.push(lab.replayBlocks(t));
    }
    const port = await replayPort();
    const id = sound.nextReplay++;
    return new Promise((resolve, reject) => {
      sound.replays.set(id, { resolve, reject });
      port.postMessage({ type: 'replay', id, messages, blocks });
    });
  },
  cellCentre(x, y) {
    fitCanvas();
    const origin = fieldOrigin();
    const p = needLab().cellCentre(x, y);
    return { x: origin.left + p.x + 0.5, y: origin.top + p.y + 0.5 };
  },
  state() {
    const s = JSON.parse(needLab().stateJson());
    return {
      view: kViewNames[lab.view()],
      sources: s.sources,
      listener: s.listener,
      walls: s.walls,
      canUndo: s.canUndo,
      canRedo: s.canRedo,
      paused: s.paused,
      status: lab.statusLine(),
      soundState: soundStateWord(),
    };
  },
  // Beyond the agreed hook, for the benchmark: the worklet's blocks, the
  // ears' frames it took and the ones it missed, and the live ticks' mean time.
  soundStats() {
    const times = recentTicks.length ? recentTicks.reduce((a, b) => a + b, 0) / recentTicks.length : 0;
    return { blocks: sound.blocks, consumed: sound.consumed, underruns: sound.underruns ?? 0,
      meanTickMs: times, cannotKeepUp: sound.cannotKeepUp, liveTicks };
  },
  async audioRunning() {
    return sound.context?.state === 'running' && sound.blocks > 0;
  },
};
window.varnTest = varnTest;

window.addEventListener('unhandledrejection', (event) => fail('a promise', event.reason));

// ---- start ----
createLabModule().then((module) => {
  lab = new module.Lab();
  markSaved();
  buildSidebar();
  fitCanvas();
  showStatus();
  showSoundState();
  draw();
  setInterval(liveTick, kTickMs);
  soundBytes().catch((e) => fail('fetching the sound module', e));
  resolveReady();
}).catch((e) => {
  fail('loading the lab', e);
  rejectReady(e);
});
