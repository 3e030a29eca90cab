// The native program's answer for the same scene: varn-headless run on a
// scene file, its --field, --image and --audio outputs read back as the
// typed arrays the page's test hook gives.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile, access } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { decodePng } from './png.mjs';
import { repoRoot } from './paths.mjs';

const run = promisify(execFile);

export const headlessPath = process.env.VARN_HEADLESS ??
  path.join(repoRoot, 'build/default/tools/varn-headless/varn-headless');

export async function headlessBuilt() {
  try {
    await access(headlessPath);
    return true;
  } catch {
    return false;
  }
}

// The samples of a 16-bit PCM WAV (RIFF), after its header.
export function wavSamples(bytes) {
  const buf = Buffer.from(bytes);
  if (buf.toString('latin1', 0, 4) !== 'RIFF' || buf.toString('latin1', 8, 12) !== 'WAVE')
    throw new Error('not a RIFF WAVE file');
  let offset = 12;
  while (offset + 8 <= buf.length) {
    const tag = buf.toString('latin1', offset, offset + 4);
    const length = buf.readUInt32LE(offset + 4);
    if (tag === 'fmt ' && (buf.readUInt16LE(offset + 8) !== 1 || buf.readUInt16LE(offset + 22) !== 16))
      throw new Error('not 16-bit PCM');
    if (tag === 'data') {
      const data = buf.subarray(offset + 8, offset + 8 + length);
      const copy = new Uint8Array(data);  // aligned for the Int16Array
      return new Int16Array(copy.buffer, 0, copy.length >> 1);
    }
    offset += 8 + length + (length & 1);
  }
  throw new Error('WAV without a data chunk');
}

// Runs `varn-headless --load <scene> --view <view> --ticks <ticks>` and reads
// back what it wrote. `view` is the command line's name: heat, waves or acoustic.
export async function nativeRun(sceneText, { view, ticks, extra = [] }) {
  const dir = await mkdtemp(path.join(tmpdir(), 'varn-native-'));
  try {
    const scene = path.join(dir, 'scene.varn.json');
    await writeFile(scene, sceneText);
    const out = (name) => path.join(dir, name);
    await run(headlessPath, [
      '--load', scene, '--view', view, '--ticks', String(ticks), '--quiet',
      '--field', out('field.f64'), '--image', out('picture.png'), '--audio', out('sound.wav'),
      ...extra,
    ], { maxBuffer: 1 << 20 });
    const fieldBytes = new Uint8Array(await readFile(out('field.f64')));
    const picture = decodePng(await readFile(out('picture.png')));
    return {
      field: new Float64Array(fieldBytes.buffer, fieldBytes.byteOffset, fieldBytes.byteLength / 8),
      picture: picture.pixels,
      pictureSize: [picture.width, picture.height],
      sound: wavSamples(await readFile(out('sound.wav'))),
    };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
