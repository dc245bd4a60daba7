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
const { Essentia, EssentiaWASM } = require('essentia.js');
const { parseWav, monoSamples } = require('./read_wav.js');

function readWav(path) {
  const wav = parseWav(path);
  if (wav.rate !== 44100) throw new Error(`sample rate ${wav.rate}, the extractor wants 44100`);
  return monoSamples(wav);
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
