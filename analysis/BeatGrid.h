#pragma once
// The beat grid of a whole track: its tempo to a hundredth of a BPM over
// 60..200 BPM, the frame of its first beat, how sure the analysis is, and
// whether the tempo holds over the track.
//
// The analyser takes deck PCM (44100 Hz, stereo, 16-bit, interleaved) in
// pieces of any size, as a deck worker decodes it, and keeps only an onset
// envelope (four bands, one point per 128 frames: 2.9 ms) of it. Result()
// then works on the whole envelope:
//   1. tempo candidates from the envelope's autocorrelation through a comb
//      of four multiples of each period;
//   2. the octave among x1, x2, x1/2, x3/2, x2/3, x4/3, x3/4 of the strongest
//      period: each is aligned with the track's onsets, and the grid that
//      catches the most onset weight while its beats are most often struck
//      by the strong (kick and snare band) onsets wins, with a mild
//      preference for tempos near 120;
//   3. the period and phase of the winner refined by folding the onsets
//      over ever longer excerpts, up to the whole track, on ever finer period
//      steps, then by a weighted line fit of the onset times against their
//      beat numbers;
//   4. when stretches of the track leave that grid, sections: runs of 8 s
//      windows that agree on their own tempo, split where the onsets change
//      from one grid to the next.
//
//   TBeatGridAnalyser a(totalFrames);          // size hint: no growth later
//   while (decoding) a.Feed(pcm, frames);      // deck worker
//   TBeatGrid g = a.Result({70, 140});         // folded into 70..140
//   if (g.BPM > 0) ... g.FirstBeatFrame ...
//
// One thread at a time; Feed() allocates nothing when the size hint covered
// the track (the envelope is 0.6 % of the PCM's size). Cost: see
// bench/analysis/bench_beatgrid.
#include <cstdint>
#include <string>
#include <vector>

namespace zonda {

// A stretch of a track that keeps one tempo.
struct TBeatSection {
  double StartFrame = 0.0;
  double BPM = 0.0;
  double FirstBeatFrame = 0.0;  // first beat at or after StartFrame
};

struct TBeatGrid {
  double BPM = 0.0;             // 0: no tempo found (silence, no pulse)
  double FirstBeatFrame = 0.0;  // first beat of the grid at or after frame 0
  double Confidence = 0.0;      // 0..1: share of the onsets the grid explains
  bool Constant = true;         // false: the tempo changes, see Sections
  std::vector<TBeatSection> Sections;  // when not Constant, in track order
  double BeatFrames() const { return BPM > 0.0 ? 2646000.0 / BPM : 0.0; }
};

// The range a result is folded into by octaves; Lo = Hi = 0 is Auto (60..200
// as analysed).
struct TBpmRange {
  double Lo = 0.0;
  double Hi = 0.0;
  bool Auto() const { return Hi <= 0.0; }
};

// "LO-HI" such as "70-140": 30 <= LO, HI <= 400 and HI >= 2 LO (an octave
// must fit). "auto" gives Auto. False for anything else.
bool ParseBpmRange(const std::string& text, TBpmRange& range);

// The grid with its tempo halved or doubled until it lies in the range; its
// beats stay on the same frames (halving keeps every other one). A range
// narrower than an octave leaves the grid as it is.
TBeatGrid FoldIntoRange(const TBeatGrid& grid, const TBpmRange& range);

class TBeatGridAnalyser {
 public:
  static constexpr int kHopFrames = 128;  // frames per envelope point

  explicit TBeatGridAnalyser(int64_t expectedFrames = 0);

  // Forgets the track; expectedFrames sizes the envelope in advance.
  void Reset(int64_t expectedFrames = 0);

  // Adds `frames` stereo frames of deck PCM.
  void Feed(const int16_t* pcm, int64_t frames);

  int64_t Frames() const { return frames_; }

  // The grid of everything fed so far (may be called again after more Feed).
  TBeatGrid Result(const TBpmRange& range = {}) const;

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
  static constexpr int kBands = 4;
  static constexpr int kWindowHops = 4;  // energy window: 11.6 ms

  void EndHop();

  Biquad band_[kBands];
  double energy_[kBands] = {};
  double window_[kBands][kWindowHops] = {};
  double level_[kBands] = {};
  int windowPos_ = 0;
  int inHop_ = 0;
  double pending_ = 0.0;
  bool havePending_ = false;
  int64_t frames_ = 0;
  std::vector<float> onset_;   // all bands
  std::vector<float> strong_;  // the two low bands (kick, snare body)
};

}  // namespace zonda
