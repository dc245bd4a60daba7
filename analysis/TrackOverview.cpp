#include "analysis/TrackOverview.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zonda {
namespace {

constexpr double kRate = 22050.0;  // the filters run on pairs of frames
constexpr double kLowSplit = 250.0;
constexpr double kHighSplit = 2500.0;

// Butterworth sections (Q 0.707), after the audio equaliser cookbook.
template <class TBiquad>
TBiquad Section(double hz, bool highPass) {
  const double w = 2.0 * std::numbers::pi * hz / kRate;
  const double alpha = std::sin(w) / (2.0 * std::numbers::sqrt2 / 2.0);
  const double c = std::cos(w), a0 = 1.0 + alpha;
  TBiquad f;
  f.B0 = (highPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
  f.B1 = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
  f.B2 = f.B0;
  f.A1 = -2.0 * c / a0;
  f.A2 = (1.0 - alpha) / a0;
  return f;
}

uint8_t Level(double peak) {
  return static_cast<uint8_t>(std::clamp(std::lround(peak * 255.0 / 32768.0), 0L, 255L));
}

}  // namespace

void TTrackOverview::Reset(int64_t totalFrames) {
  points_.fill({});
  total_ = std::max<int64_t>(totalFrames, 0);
  fed_ = 0;
  filled_ = total_ > 0 ? 0 : kTrackOverviewPoints;
  using TBiquad = decltype(filters_)::value_type;
  filters_ = {Section<TBiquad>(kLowSplit, false), Section<TBiquad>(kLowSplit, true),
              Section<TBiquad>(kHighSplit, false), Section<TBiquad>(kHighSplit, true)};
  oddFrame_ = false;
  pairSum_ = 0.0;
  peakLow_ = peakMid_ = peakHigh_ = 0.0;
  pointEnd_ = PointStart(1);
  // Points shorter than a frame (tracks under kTrackOverviewPoints frames) stay empty.
  while (filled_ < kTrackOverviewPoints && pointEnd_ <= 0) FinishPoint();
}

void TTrackOverview::FinishPoint() {
  points_[static_cast<size_t>(filled_)] = {Level(peakLow_), Level(peakMid_), Level(peakHigh_)};
  peakLow_ = peakMid_ = peakHigh_ = 0.0;
  ++filled_;
  pointEnd_ = PointStart(std::min(filled_ + 1, kTrackOverviewPoints));
}

void TTrackOverview::Feed(const int16_t* pcm, int64_t frames) {
  if (pcm == nullptr || frames <= 0) return;
  // The filters' state in locals while the loop runs (the cost of the
  // overview is the deck worker's, beside its decoding).
  TBiquad lowPass = filters_[0], midHigh = filters_[1], midLow = filters_[2], highPass = filters_[3];
  double peakLow = peakLow_, peakMid = peakMid_, peakHigh = peakHigh_;
  for (int64_t f = 0; f < frames && filled_ < kTrackOverviewPoints; ++f) {
    const double sum = double(pcm[2 * f]) + double(pcm[2 * f + 1]);
    ++fed_;
    if (!oddFrame_) {
      pairSum_ = sum;
      oddFrame_ = true;
    } else {
      // Mono, two frames averaged: the filters run at half the rate.
      const double x = 0.25 * (pairSum_ + sum);
      oddFrame_ = false;
      const double low = lowPass.Run(x);
      const double mid = midLow.Run(midHigh.Run(x));
      const double high = highPass.Run(x);
      peakLow = std::max(peakLow, std::fabs(low));
      peakMid = std::max(peakMid, std::fabs(mid));
      peakHigh = std::max(peakHigh, std::fabs(high));
    }
    if (fed_ < pointEnd_) continue;
    peakLow_ = peakLow;
    peakMid_ = peakMid;
    peakHigh_ = peakHigh;
    while (filled_ < kTrackOverviewPoints && fed_ >= pointEnd_) FinishPoint();
    peakLow = peakMid = peakHigh = 0.0;
  }
  filters_ = {lowPass, midHigh, midLow, highPass};
  peakLow_ = peakLow;
  peakMid_ = peakMid;
  peakHigh_ = peakHigh;
}

}  // namespace zonda
