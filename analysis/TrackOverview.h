#pragma once
// TTrackOverview: a whole track in kTrackOverviewPoints points, each the peak
// level of three bands (low below 250 Hz, mid 250 Hz to 2.5 kHz, high above
// 2.5 kHz; 12 dB per octave, on the mono signal at half the deck rate) over
// its share of the track, so the track can be drawn whole and
// in colour at any width. Its size does not depend on the track's length
// (3 bytes a point). Fed with deck PCM in track order, as a worker decodes
// it; the points fill from left to right.
//
//   TTrackOverview o;
//   o.Reset(totalFrames);
//   while (decoding) o.Feed(pcm, frames);   // stereo 16-bit, from frame 0
//   for (int i = 0; i < o.Filled(); ++i) ... o.Points()[i].Low ...
//
// One thread at a time; Feed() allocates nothing.
#include <array>
#include <cstdint>

#include "analysis/BandSplit.h"

namespace zonda {

inline constexpr int32_t kTrackOverviewPoints = 1024;

// Band peaks scaled to 0..255 (255: full scale).
struct TOverviewPoint {
  uint8_t Low = 0, Mid = 0, High = 0;
  bool operator==(const TOverviewPoint&) const = default;
  // 0x00LLMMHH, with bit 24 set so that a stored point is never 0.
  uint32_t Pack() const { return 0x1000000u | uint32_t{Low} << 16 | uint32_t{Mid} << 8 | High; }
  static TOverviewPoint Unpack(uint32_t v) {
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
};

class TTrackOverview {
 public:
  using TPoints = std::array<TOverviewPoint, kTrackOverviewPoints>;

  // A new track of totalFrames frames; 0 (or less) gives an empty, complete overview.
  void Reset(int64_t totalFrames);
  // The next `frames` frames of the track; frames past its end are ignored.
  void Feed(const int16_t* pcm, int64_t frames);
  // A whole overview read back from the store: complete at once.
  void SetComplete(int64_t totalFrames, const TPoints& points);
  // Points finished so far, from the left.
  int32_t Filled() const { return filled_; }
  bool Complete() const { return filled_ >= kTrackOverviewPoints; }
  const TPoints& Points() const { return points_; }
  int64_t TotalFrames() const { return total_; }
  // The first frame of point i (i = kTrackOverviewPoints: the track's length).
  int64_t PointStart(int32_t i) const { return total_ * i / kTrackOverviewPoints; }

 private:
  void FinishPoint();

  TPoints points_{};
  int64_t total_ = 0;
  int64_t fed_ = 0;
  int32_t filled_ = kTrackOverviewPoints;
  int64_t pointEnd_ = 0;
  TBandSplitter split_;
  bool oddFrame_ = false;  // the first frame of a pair is waiting
  double pairSum_ = 0.0;
  double peakLow_ = 0.0, peakMid_ = 0.0, peakHigh_ = 0.0;
};

}  // namespace zonda
