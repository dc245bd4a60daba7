#include "analysis/TrackOverview.h"

#include <algorithm>
#include <cmath>

#include "analysis/BandSplit.h"

namespace zonda {

void TTrackOverview::Reset(int64_t totalFrames) {
  points_.fill({});
  total_ = std::max<int64_t>(totalFrames, 0);
  fed_ = 0;
  filled_ = total_ > 0 ? 0 : kTrackOverviewPoints;
  split_.Reset();
  oddFrame_ = false;
  pairSum_ = 0.0;
  peakLow_ = peakMid_ = peakHigh_ = 0.0;
  pointEnd_ = PointStart(1);
  // Points shorter than a frame (tracks under kTrackOverviewPoints frames) stay empty.
  while (filled_ < kTrackOverviewPoints && pointEnd_ <= 0) FinishPoint();
}

void TTrackOverview::SetComplete(int64_t totalFrames, const TPoints& points) {
  Reset(totalFrames);
  points_ = points;
  filled_ = kTrackOverviewPoints;
  fed_ = total_;
}

void TTrackOverview::FinishPoint() {
  points_[static_cast<size_t>(filled_)] = {BandLevelByte(peakLow_), BandLevelByte(peakMid_), BandLevelByte(peakHigh_)};
  peakLow_ = peakMid_ = peakHigh_ = 0.0;
  ++filled_;
  pointEnd_ = PointStart(std::min(filled_ + 1, kTrackOverviewPoints));
}

void TTrackOverview::Feed(const int16_t* pcm, int64_t frames) {
  if (pcm == nullptr || frames <= 0) return;
  // The filters' state in a local while the loop runs (the cost of the
  // overview is the deck worker's, beside its decoding).
  TBandSplitter split = split_;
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
      const TBandLevels y = split.Run(x);
      peakLow = std::max(peakLow, std::fabs(y.Low));
      peakMid = std::max(peakMid, std::fabs(y.Mid));
      peakHigh = std::max(peakHigh, std::fabs(y.High));
    }
    if (fed_ < pointEnd_) continue;
    peakLow_ = peakLow;
    peakMid_ = peakMid;
    peakHigh_ = peakHigh;
    while (filled_ < kTrackOverviewPoints && fed_ >= pointEnd_) FinishPoint();
    peakLow = peakMid = peakHigh = 0.0;
  }
  split_ = split;
  peakLow_ = peakLow;
  peakMid_ = peakMid;
  peakHigh_ = peakHigh;
}

}  // namespace zonda
