#include "analysis/BandSplit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/TrackOverview.h"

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

}  // namespace

void TBandSplitter::Reset() {
  lowPass_ = Section<TBiquad>(kLowSplit, false);
  midHigh_ = Section<TBiquad>(kLowSplit, true);
  midLow_ = Section<TBiquad>(kHighSplit, false);
  highPass_ = Section<TBiquad>(kHighSplit, true);
}

uint8_t BandLevelByte(double peak) {
  return static_cast<uint8_t>(std::clamp(std::lround(peak * 255.0 / 32768.0), 0L, 255L));
}

void BandPeakPoints(const int16_t* stereo, int32_t frames, double framesPerPoint, uint32_t* points, int32_t count) {
  TBandSplitter split;
  int32_t f = 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto end = std::min<int64_t>(frames, std::llround((i + 1) * framesPerPoint));
    double low = 0, mid = 0, high = 0;
    bool any = false;
    // Mono, two frames averaged: the filters run at half the rate.
    for (; f + 1 < end; f += 2) {
      const double x = 0.25 * (double(stereo[2 * f]) + stereo[2 * f + 1] + stereo[2 * f + 2] + stereo[2 * f + 3]);
      const TBandLevels y = split.Run(x);
      low = std::max(low, std::fabs(y.Low));
      mid = std::max(mid, std::fabs(y.Mid));
      high = std::max(high, std::fabs(y.High));
      any = true;
    }
    points[i] = any ? TOverviewPoint{BandLevelByte(low), BandLevelByte(mid), BandLevelByte(high)}.Pack() : 0u;
  }
}

}  // namespace zonda
