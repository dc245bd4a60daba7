#include "analysis/TapTempo.h"

#include <cmath>

namespace zonda {

void TTapTempo::Tap(double seconds) {
  if (count_ > 0) {
    const double gap = seconds - times_[count_ - 1];
    const double bpm = BPM();
    // A long pause, time running backwards, or a tap that doubles or halves
    // the beat the earlier taps set: start again from this tap.
    const bool offBeat = bpm > 0.0 && std::fabs(gap * bpm / 60.0 - 1.0) > 0.4;
    if (!(gap > 0.0) || gap > 2.0 || offBeat) count_ = 0;
  }
  if (count_ == kKept) {
    for (size_t i = 1; i < kKept; ++i) times_[i - 1] = times_[i];
    --count_;
  }
  times_[count_++] = seconds;
}

double TTapTempo::BPM() const {
  if (count_ < 2) return 0.0;
  // Slope of tap time against tap number: every tap counts, not just the ends.
  const double n = static_cast<double>(count_);
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < count_; ++i) {
    const double x = static_cast<double>(i), y = times_[i] - times_[0];
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return slope > 0.0 ? 60.0 / slope : 0.0;
}

}  // namespace zonda
