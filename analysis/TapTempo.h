#pragma once
// Tap tempo: the tempo of the last taps. A pause of more than two seconds (or
// a tap far off the running beat) starts a new count, so a DJ who taps
// again later or stumbles once is not averaged with the old taps.
//
//   TTapTempo tap;
//   tap.Tap(seconds);            // each press, on any clock in seconds
//   if (tap.Taps() >= 4) bpm = tap.BPM();
#include <array>
#include <cstddef>

namespace zonda {

class TTapTempo {
 public:
  static constexpr size_t kKept = 16;  // taps averaged at most

  void Tap(double seconds);
  void Reset() { count_ = 0; }
  size_t Taps() const { return count_; }
  // The tempo through the kept taps (least squares over their times), 0
  // with fewer than two.
  double BPM() const;

 private:
  std::array<double, kKept> times_{};
  size_t count_ = 0;
};

}  // namespace zonda
