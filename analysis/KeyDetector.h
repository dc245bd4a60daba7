#pragma once
// The musical key of a whole track: one of 24 keys (12 major, 12 minor) or
// "no key" for drum-only or atonal tracks, with a confidence and the track's
// own tuning (its A against 440 Hz, in cents).
//
// The analyser takes deck PCM (44100 Hz, stereo, 16-bit, interleaved) in
// pieces of any size, as a deck worker decodes it:
//   1. mono, low-passed (3.5 kHz) and brought down to 11025 Hz;
//   2. every 4096 samples (0.37 s) a spectrum of the last 8192 (0.74 s,
//      1.35 Hz a bin); its sharp peaks between 50 Hz and 3.3 kHz, that is
//      steady tones (a kick's falling sweep, a snare or a hi-hat make broad
//      humps, not peaks; below C3 also a held note on a kick's flank), go by
//      their exact frequency into a pitch histogram
//      of ten bins a semitone, kept over the whole track, each spectrum's
//      peaks scaled so that its strongest pitch class counts 1;
// Result() then works on that histogram alone (720 numbers):
//   3. the tuning: where within the semitone the peaks lie, on average;
//   4. chroma: the histogram folded into 12 pitch classes around the tuned
//      semitones, the bass (below C3) and the rest apart;
//   5. the key: the best correlation with a major and a minor key profile in
//      all 12 transpositions, of the upper chroma plus that of the bass, which
//      names chord roots, at half weight. Too few steady tones against the
//      track's energy, or no profile that fits, is "no key".
//
//   TKeyAnalyser k(totalFrames);              // size hint (unused: fixed memory)
//   while (decoding) k.Feed(pcm, frames);     // deck worker
//   TMusicalKey key = k.Result();
//   if (key.Key >= 0) ... KeyName(key.Key) ... KeyWheelName(key.Key) ...
//
// Keys are numbered 0..11 for the major keys on C, Db, D, ... B (the tonic's
// pitch class) and 12..23 for the minor keys on C, C#, D, ... B; -1 is no key.
//
// One thread at a time; the analyser's memory is fixed at construction, so
// Feed() and Result() never allocate. Cost: see bench/key.
#include <cstdint>
#include <string>
#include <vector>

namespace zonda {

constexpr int kNoKey = -1;

struct TMusicalKey {
  int Key = kNoKey;          // 0..11 major, 12..23 minor, kNoKey
  double Confidence = 0.0;   // 0..1; 0 with kNoKey
  double TuningCents = 0.0;  // the track's reference against A = 440 Hz, -50..50
};

// The key's name: the tonic spelt as in the key signature with the fewer
// accidentals (F# for the six-sharp major, Ebm for the six-flat minor), "m"
// for minor: "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B",
// "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm".
// "" for kNoKey or anything out of range.
std::string KeyName(int key);

// The key on the circle of fifths: a number 1..12 and B for major, A for
// minor; C major is "8B", A minor "8A", each fifth up one more ("9B" is G),
// and a key and its relative share the number. "" for kNoKey.
std::string KeyWheelName(int key);

// Inverse of KeyName and KeyWheelName (either notation, sharps or flats,
// "Am" or "A minor" not: only the short forms above plus enharmonic
// spellings such as "D#m"); kNoKey for anything else.
int ParseKey(const std::string& text);

// How two keys mix.
enum class TKeyRelation {
  None,       // no key on either side, or keys that clash
  Same,
  Relative,   // same signature, other mode (C and Am)
  FifthUp,    // b is a fifth above a, same mode (C -> G)
  FifthDown,  // b is a fifth below a, same mode (C -> F)
  Parallel,   // same tonic, other mode (C and Cm)
};
TKeyRelation KeyRelation(int a, int b);

// Same, relative or a fifth either way: neighbours on the wheel.
bool KeysMix(int a, int b);

// How well `key` follows `lead`, for ordering songs: 0 the same key, 1 the
// relative, 2 a fifth either way, 3 anything else (no key included); below 3
// exactly when KeysMix.
int KeyMixRank(int lead, int key);

// The weighted score of an estimate against the true key: 1 exact, 0.5 the
// estimate a fifth above in the same mode, 0.3 relative, 0.2 parallel, else 0
// (no key on both sides counts 1, on one side 0).
double KeyScore(int estimated, int reference);

class TKeyAnalyser {
 public:
  explicit TKeyAnalyser(int64_t expectedFrames = 0);

  // Forgets the track (the hint is accepted for symmetry with the beat grid).
  void Reset(int64_t expectedFrames = 0);

  // Adds `frames` stereo frames of deck PCM.
  void Feed(const int16_t* pcm, int64_t frames);

  int64_t Frames() const { return frames_; }

  // The key of everything fed so far (may be called again after more Feed).
  TMusicalKey Result() const;

  static constexpr int kWindow = 8192;  // spectrum length at 11025 Hz
  static constexpr int kHop = 4096;
  static constexpr int kBinsPerSemitone = 10;
  static constexpr int kLowestNote = 28;  // MIDI note of the histogram's first bin (E1)
  static constexpr int kNotes = 72;       // six octaves, up to D#7
  static constexpr int kHistogramBins = kNotes * kBinsPerSemitone;

 private:
  struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double Run(double x) {
      const double y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };

  void Spectrum();

  Biquad lowPass_[2];
  double pending_ = 0.0;
  int phase_ = 0;  // frames since the last kept sample (keeps every 4th)
  int64_t frames_ = 0;
  std::vector<double> ring_;  // the last kWindow samples at 11025 Hz
  int ringPos_ = 0;
  int sinceSpectrum_ = 0;
  int64_t samples_ = 0;
  // FFT work (kWindow real points as kWindow/2 complex ones) and tables.
  std::vector<double> window_, re_, im_, cosTable_, sinTable_, magnitude_;
  std::vector<int> reversed_;
  std::vector<double> histogram_;  // kHistogramBins, peak amplitudes, each spectrum's scaled
  // One spectrum's peaks (histogram position, amplitude) and their pitch
  // classes folded over the octaves, ten bins a semitone, bass then the rest.
  std::vector<double> peakPos_, peakAmplitude_, fold_, foldWeight_;
  std::vector<double> previous_;   // the last spectrum's lowest bins
  double tonalPower_ = 0.0;        // of the peaks
  double totalPower_ = 0.0;        // of the whole analysed band
};

}  // namespace zonda
