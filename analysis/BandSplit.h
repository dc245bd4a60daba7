#pragma once
// TBandSplitter: splits a mono signal at half the deck rate (22050 Hz) into
// three bands for the coloured waveforms: low below 250 Hz, mid 250 Hz to
// 2.5 kHz, high above 2.5 kHz (Butterworth sections, 12 dB per octave).
//
//   TBandSplitter s;                    // ready; Reset() starts a new signal
//   TBandLevels y = s.Run(x);           // per sample, no allocation
//
// BandPeakPoints packs a run of stereo deck PCM into points of three band
// peaks (TOverviewPoint::Pack), as the beat display draws them.
#include <cstdint>

namespace zonda {

struct TBandLevels {
  double Low = 0, Mid = 0, High = 0;
};

class TBandSplitter {
 public:
  TBandSplitter() { Reset(); }
  void Reset();
  TBandLevels Run(double x) {
    return {lowPass_.Run(x), midLow_.Run(midHigh_.Run(x)), highPass_.Run(x)};
  }

 private:
  struct TBiquad {
    double B0 = 0, B1 = 0, B2 = 0, A1 = 0, A2 = 0;
    double Z1 = 0, Z2 = 0;
    double Run(double x) {
      const double y = B0 * x + Z1;
      Z1 = B1 * x - A1 * y + Z2;
      Z2 = B2 * x - A2 * y;
      return y;
    }
  };
  TBiquad lowPass_, midHigh_, midLow_, highPass_;
};

// A band peak 0..32768 as the 0..255 of a point.
uint8_t BandLevelByte(double peak);

// `points` points over `frames` stereo frames, point i covering frames
// [i * framesPerPoint, (i + 1) * framesPerPoint); points past `frames` are 0.
// Each a packed TOverviewPoint of the band peaks. Starts from a fresh
// splitter (the first milliseconds settle). No allocation.
void BandPeakPoints(const int16_t* stereo, int32_t frames, double framesPerPoint, uint32_t* points, int32_t count);

}  // namespace zonda
