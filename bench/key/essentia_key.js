// Essentia's KeyExtractor on WAV files, through the essentia.js package
// (WebAssembly), with one key profile: the peer of bench_key.sh.
//
//   NODE_PATH=DIR/node_modules node essentia_key.js PROFILE FILE.wav...
//
// PROFILE is one of Essentia's profile types (edma, bgate, temperley, ...).
// Prints one JSON object per file: {"file", "key" ("Am", "F#", ...),
// "strength", "cpu" (seconds of this process's CPU for the extraction)}.
// The WAV (16-bit PCM, 44.1 kHz) is mixed to mono floats.
'use strict';
const fs = require('fs');
const { Essentia, EssentiaWASM } = require('essentia.js');

function readWav(path) {
  const b = fs.readFileSync(path);
  if (b.toString('ascii', 0, 4) !== 'RIFF' || b.toString('ascii', 8, 12) !== 'WAVE') throw new Error('not a WAV file');
  let fmt = null, data = null;
  for (let p = 12; p + 8 <= b.length;) {
    const id = b.toString('ascii', p, p + 4);
    let size = b.readUInt32LE(p + 4);
    if (p + 8 + size > b.length) size = b.length - p - 8;
    if (id === 'fmt ') fmt = b.subarray(p + 8, p + 8 + size);
    else if (id === 'data') data = b.subarray(p + 8, p + 8 + size);
    p += 8 + size + (size & 1);
  }
  if (!fmt || !data) throw new Error('no fmt or data chunk');
  const channels = fmt.readUInt16LE(2), rate = fmt.readUInt32LE(4), bits = fmt.readUInt16LE(14);
  if (rate !== 44100 || bits !== 16) throw new Error(`wants 44100 Hz 16-bit, not ${rate} Hz ${bits}-bit`);
  const frames = Math.floor(data.length / (2 * channels));
  const mono = new Float32Array(frames);
  for (let i = 0, o = 0; i < frames; ++i) {
    let s = 0;
    for (let c = 0; c < channels; ++c, o += 2) s += data.readInt16LE(o) / 32768;
    mono[i] = s / channels;
  }
  return mono;
}

const FLATS = { 'A#': 'Bb', 'D#': 'Eb', 'G#': 'Ab', 'C#': 'Db', 'Gb': 'F#' };
const MINOR = { 'Db': 'C#', 'Ab': 'G#', 'D#': 'Eb', 'A#': 'Bb', 'Gb': 'F#' };
// Essentia's key and scale in the spelling of analysis/KeyDetector.h.
function name(key, scale) {
  if (scale === 'minor') return (MINOR[key] || key) + 'm';
  return FLATS[key] || key;
}

const [profile, ...files] = process.argv.slice(2);
if (!profile || !files.length) {
  process.stderr.write('usage: node essentia_key.js PROFILE FILE.wav...\n');
  process.exit(2);
}
const essentia = new Essentia(EssentiaWASM);
let status = 0;
for (const file of files) {
  try {
    const signal = essentia.arrayToVector(readWav(file));
    const before = process.cpuUsage();
    const r = essentia.KeyExtractor(signal, true, 4096, 4096, 12, 3500, 60, 25, 0.2, profile);
    const used = process.cpuUsage(before);
    console.log(JSON.stringify({ file, key: name(r.key, r.scale), strength: +r.strength.toFixed(3),
                                 cpu: (used.user + used.system) / 1e6 }));
    signal.delete();
  } catch (e) {
    process.stderr.write(`essentia_key: ${file}: ${e.message || e}\n`);
    console.log(JSON.stringify({ file, key: '', strength: 0, cpu: 0 }));
    status = 1;
  }
}
process.exit(status);
