// WAV files as mono float samples, for the Essentia peers of the beat and key
// benches (essentia_rhythm.js, ../key/essentia_key.js).
'use strict';
const fs = require('fs');

// The fmt chunk's fields and the data chunk of a WAV file: { format, channels,
// rate, bits, data }; format is the sub-format of WAVE_FORMAT_EXTENSIBLE.
function parseWav(path) {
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
  return { format, channels, rate, bits, data };
}

// The channels mixed to one (16/24/32-bit PCM or 32-bit float).
function monoSamples({ format, channels, bits, data }) {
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

module.exports = { parseWav, monoSamples };
