// The sound of the page: an AudioWorklet with a WebAssembly instance of its
// own (varn_sound.wasm, whose bytes the page hands over), holding the same
// mixer the native programs run. Each tick the page posts what the lab's tick
// left for the mixer (web/sound_message.hpp); the callback plays 1024-frame
// blocks rendered from them, and reports back how far it got.

const kBlockFrames = 1024;
const kScopeFrames = 960;

// The module is built without emscripten's glue: what it imports is its C++
// exception machinery (never used by the mixer's paths) and a few system
// calls, all answered here.
function imports(state) {
  const env = new Proxy({}, {
    get(_, name) {
      if (typeof name !== 'string') return undefined;
      if (name.startsWith('invoke_')) {
        return (index, ...args) => {
          const sp = state.exports.stackSave();
          try {
            return state.exports.__indirect_function_table.get(index)(...args);
          } catch (e) {
            state.exports.stackRestore(sp);
            if (typeof e !== 'number') throw e;
            state.exports.setThrew(1, 0);
            return 0;
          }
        };
      }
      if (name === 'getTempRet0') return () => 0;
      if (name === 'emscripten_notify_memory_growth') return () => {};
      return () => {
        throw new Error(`sound module: ${name} called`);
      };
    },
  });
  const wasi = {
    proc_exit: (code) => {
      throw new Error(`sound module exited (${code})`);
    },
    environ_sizes_get: (countAt, sizeAt) => {
      const view = new DataView(state.exports.memory.buffer);
      view.setUint32(countAt, 0, true);
      view.setUint32(sizeAt, 0, true);
      return 0;
    },
    environ_get: () => 0,
  };
  return { env, wasi_snapshot_preview1: new Proxy(wasi, {
    get: (target, name) => target[name] ?? (() => 52 /* ENOSYS */),
  }) };
}

async function instantiate(bytes) {
  const state = {};
  const { instance } = await WebAssembly.instantiate(bytes, imports(state));
  state.exports = instance.exports;
  state.exports._initialize?.();
  return state.exports;
}

// One engine of the module and the calls around it.
class Engine {
  constructor(wasm) {
    this.wasm = wasm;
    this.handle = wasm.sound_new();
  }
  apply(message) {
    const at = this.wasm.sound_message(this.handle, message.length);
    new Float64Array(this.wasm.memory.buffer, at, message.length).set(message);
    if (!this.wasm.sound_apply(this.handle)) throw new Error('sound: a malformed message');
  }
  // The next block, as a view into the module's memory until the next call.
  render() {
    this.wasm.sound_render(this.handle);
    return new Int16Array(this.wasm.memory.buffer, this.wasm.sound_block(this.handle), 2 * kBlockFrames);
  }
  peak() { return this.wasm.sound_peak(this.handle); }
  consumed() { return this.wasm.sound_consumed(this.handle); }
  underruns() { return this.wasm.sound_underruns(this.handle); }
  delete() { this.wasm.sound_delete(this.handle); }
}

class SoundProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.engine = null;
    this.pending = [];
    this.waiting = [];  // replays asked for before the module was ready
    this.left = new Float32Array(kBlockFrames);
    this.right = new Float32Array(kBlockFrames);
    this.at = kBlockFrames;  // frames of the current block already played
    this.blocks = 0;
    this.reported = 0;
    this.scope = new Int16Array(2 * kScopeFrames);
    this.port.onmessage = (event) => this.receive(event.data);
    instantiate(options.processorOptions.bytes).then((wasm) => {
      this.wasm = wasm;
      this.engine = new Engine(wasm);
      for (const m of this.pending) this.engine.apply(m);
      this.pending = [];
      this.port.postMessage({ type: 'ready' });
      for (const run of this.waiting) run();
      this.waiting = [];
    }).catch((e) => this.port.postMessage({ type: 'error', message: String(e?.stack ?? e) }));
  }

  receive(data) {
    try {
      if (data.type === 'tick') {
        if (this.engine) this.engine.apply(data.message);
        else this.pending.push(data.message);
      } else if (data.type === 'replay') {
        this.replay(data);
      }
    } catch (e) {
      this.port.postMessage({ type: 'error', message: String(e?.stack ?? e) });
    }
  }

  // The test hook's replay, outside the real-time callback: a fresh engine
  // takes the ticks' messages in order and renders the blocks each tick did.
  replay({ id, messages, blocks }) {
    const run = () => {
      const engine = new Engine(this.wasm);
      const total = blocks.reduce((a, b) => a + b, 0);
      const out = new Int16Array(2 * kBlockFrames * total);
      let filled = 0;
      try {
        for (let t = 0; t < messages.length; ++t) {
          engine.apply(messages[t]);
          for (let b = 0; b < blocks[t]; ++b) {
            out.set(engine.render(), filled);
            filled += 2 * kBlockFrames;
          }
        }
      } finally {
        engine.delete();
      }
      this.port.postMessage({ type: 'replayed', id, samples: out }, [out.buffer]);
    };
    if (this.wasm) run();
    else this.waiting.push(run);
  }

  nextBlock() {
    const block = this.engine.render();
    for (let k = 0; k < kBlockFrames; ++k) {
      this.left[k] = block[2 * k] / 32768;
      this.right[k] = block[2 * k + 1] / 32768;
    }
    this.scope.set(block.subarray(2 * (kBlockFrames - kScopeFrames)));
    this.at = 0;
    this.blocks += 1;
    // The page learns the level, how far the ears' queue was read, and what
    // the scope shows, a block at a time.
    this.port.postMessage({
      type: 'block',
      blocks: this.blocks,
      peak: this.engine.peak(),
      consumed: this.engine.consumed(),
      underruns: this.engine.underruns(),
      scope: this.scope.slice(),
    });
  }

  process(_, outputs) {
    const out = outputs[0];
    if (!out || out.length === 0) return true;
    const frames = out[0].length;
    if (!this.engine) {
      for (const channel of out) channel.fill(0);
      return true;
    }
    for (let done = 0; done < frames;) {
      if (this.at >= kBlockFrames) this.nextBlock();
      const count = Math.min(frames - done, kBlockFrames - this.at);
      out[0].set(this.left.subarray(this.at, this.at + count), done);
      if (out.length > 1) out[1].set(this.right.subarray(this.at, this.at + count), done);
      this.at += count;
      done += count;
    }
    return true;
  }
}

registerProcessor('varn-sound', SoundProcessor);
