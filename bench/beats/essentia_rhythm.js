// Essentia's RhythmExtractor2013 (method "multifeature") on WAV files, through
// the essentia.js package (WebAssembly), the peer of bench_realmusic.sh.
//
//   NODE_PATH=DIR/node_modules node essentia_rhythm.js FILE.wav...
//
// Prints one JSON object per file: {"file", "bpm", "confidence", "ticks"}
// (ticks in seconds). The extractor wants mono float samples at 44.1 kHz: the
// WAV (16/24/32-bit PCM or 32-bit float, any channel count) is mixed to mono;
// another sample rate is refused.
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
    if (p + 8 + size > b.length) size = b.length - p - 8;  // a stream writer's open-ended data chunk
    if (id === 'fmt ') fmt = b.subarray(p + 8, p + 8 + size);
    else if (id === 'data') data = b.subarray(p + 8, p + 8 + size);
    p += 8 + size + (size & 1);
  }
  if (!fmt || !data) throw new Error('no fmt or data chunk');
  let format = fmt.readUInt16LE(0);
  const channels = fmt.readUInt16LE(2), rate = fmt.readUInt32LE(4), bits = fmt.readUInt16LE(14);
  if (format === 0xfffe) format = fmt.readUInt16LE(24);  // WAVE_FORMAT_EXTENSIBLE: the sub-format's first word
  if (rate !== 44100) throw new Error(`sample rate ${rate}, the extractor wants 44100`);
  const bytes = bits / 8, frames = Math.floor(data.length / (bytes * channels));
  const read = format === 3 && bits === 32 ? (o) => data.readFloatLE(o)
    : format === 1 && bits === 16 ? (o) => data.readInt16LE(o) / 32768
    : format === 1 && bits === 24 ? (o) => data.readIntLE(o, 3) / 8388608
    : format === 1 && bits === 32 ? (o) => data.readInt32LE(o) / 2147483648
    : null;
  if (!read) throw new Error(`unsupported sample format ${format}/${bits} bit`);
  const mono = new Float32Array(frames);
  for (let i = 0, o = 0; i < frames; ++i) {
    let s = 0;
    for (let c = 0; c < channels; ++c, o += bytes) s += read(o);
    mono[i] = s / channels;
  }
  return mono;
}

const files = process.argv.slice(2);
if (!files.length) {
  process.stderr.write('usage: node essentia_rhythm.js FILE.wav...\n');
  process.exit(2);
}
const essentia = new Essentia(EssentiaWASM);
let status = 0;
for (const file of files) {
  try {
    const signal = essentia.arrayToVector(readWav(file));
    const r = essentia.RhythmExtractor2013(signal, 208, 'multifeature', 40);
    const ticks = Array.from(essentia.vectorToArray(r.ticks)).map((t) => +t.toFixed(4));
    console.log(JSON.stringify({ file, bpm: +r.bpm.toFixed(3), confidence: +r.confidence.toFixed(3), ticks }));
    signal.delete();
    r.ticks.delete(); r.estimates.delete(); r.bpmIntervals.delete();
  } catch (e) {
    process.stderr.write(`essentia_rhythm: ${file}: ${e.message || e}\n`);
    console.log(JSON.stringify({ file, bpm: 0, confidence: 0, ticks: [] }));
    status = 1;
  }
}
process.exit(status);
