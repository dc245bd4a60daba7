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
const { Essentia, EssentiaWASM } = require('essentia.js');
const { parseWav, monoSamples } = require('../beats/read_wav.js');

function readWav(path) {
  const wav = parseWav(path);
  if (wav.rate !== 44100 || wav.bits !== 16) throw new Error(`wants 44100 Hz 16-bit, not ${wav.rate} Hz ${wav.bits}-bit`);
  return monoSamples(wav);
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
