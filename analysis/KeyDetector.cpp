#include "analysis/KeyDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zonda {
namespace {

constexpr double kRate = 11025.0;
constexpr double kBinHz = kRate / TKeyAnalyser::kWindow;
constexpr double kLowestHz = 50.0;
constexpr double kHighestHz = 3300.0;
constexpr int kFirstBin = static_cast<int>(kLowestHz / kBinHz);
constexpr int kLastBin = static_cast<int>(kHighestHz / kBinHz) + 1;
// A peak is a steady tone when it stands twice as high as the spectrum four
// bins (5.4 Hz) to either side: a Hann window's main lobe is two bins wide,
// a tone of 0.3 s or more stays inside it, a drum's decaying or falling sound
// spreads wider. (Three times as high loses short bass notes on a kick.)
constexpr int kSharpBins = 4;
constexpr double kSharpRatio = 2.0;
// Below C3 a bass note often sits on the flank of a kick's hump, which lifts
// one side: there a peak 1.4 times as high as either side and twice their
// mean also counts when the previous spectrum had 85 % of it at the same
// place (a held note; noise and drums do not repeat so). Losing those notes
// lost minor tonics in the bass, and minor keys went to their relative major.
constexpr double kFlankRelaxedBelowHz = 131.0;
constexpr int kFlankRelaxedBins = static_cast<int>(kFlankRelaxedBelowHz / kBinHz) + 1;
constexpr double kFlankRatio = 1.4;
constexpr double kFlankMeanRatio = 2.0;
constexpr double kHeldShare = 0.85;
// Peaks more than 50 dB below the frame's strongest are noise.
constexpr double kPeakFloor = 0.00316;
// Frames quieter than this (peak magnitude, full scale sine = kWindow / 4)
// are silence.
constexpr double kSilentMagnitude = 1e-4 * TKeyAnalyser::kWindow / 4;
// Below this share of the band's energy in steady tones the track has no key
// (drums, noise, speech); below this correlation no profile fits.
constexpr double kMinTonalShare = 0.04;
constexpr double kMinCorrelation = 0.35;
// The bass (chord roots) is matched against the key profiles on its own and
// its correlation counts at half the weight of the rest's: a bass that sits on
// the fifth or the flat seventh then moves the key less than when the two
// were summed into one chroma, where minor keys on the dominant won.
constexpr int kBassBelowNote = 48;  // C3
constexpr double kBassWeight = 0.5;
// Each spectrum's peaks are scaled so that its strongest pitch class (summed
// over the octaves, bass and the rest apart, within half a semitone) is 1:
// every moment of the track counts alike, loud passages do not outweigh quiet
// ones, as a chromagram normalised frame by frame does.
constexpr int kFoldBins = 12 * TKeyAnalyser::kBinsPerSemitone;
constexpr int kBassFoldBelow = (kBassBelowNote - TKeyAnalyser::kLowestNote) * TKeyAnalyser::kBinsPerSemitone;

// Key profiles: how much each scale degree weighs in a key, from the tonic.
// Major: Temperley's, from the notes of written music; it weighs the leading
// note above the flat seventh, so a major key is not read as its dominant
// (with Krumhansl and Kessler's major, 6 of 30 real songs read a fifth sharp).
// Minor: Krumhansl and Kessler's probe-tone ratings, which weigh the natural
// and the raised seventh alike, so Aeolian songs are not read as their
// relative major, as with profiles built on the harmonic minor.
constexpr double kMajorProfile[12] = {5.0, 2.0, 3.5, 2.0, 4.5, 4.0, 2.0, 4.5, 2.0, 3.5, 1.5, 4.0};
constexpr double kMinorProfile[12] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

const char* const kNames[24] = {"C",  "Db",  "D",  "Eb",  "E",  "F",  "F#",  "G",  "Ab",  "A",  "Bb",  "B",
                                "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm"};

int Tonic(int key) { return key % 12; }
bool Minor(int key) { return key >= 12; }
bool Valid(int key) { return key >= 0 && key < 24; }
// The major key with the same signature.
int SignatureOf(int key) { return Minor(key) ? (Tonic(key) + 3) % 12 : key; }

double Correlation(const double* a, const double* b) {
  double ma = 0, mb = 0;
  for (int i = 0; i < 12; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= 12;
  mb /= 12;
  double sab = 0, saa = 0, sbb = 0;
  for (int i = 0; i < 12; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

}  // namespace

std::string KeyName(int key) { return Valid(key) ? kNames[key] : ""; }

std::string KeyWheelName(int key) {
  if (!Valid(key)) return "";
  const int fifths = SignatureOf(key) * 7 % 12;  // C 0, G 1, D 2, ...
  return std::to_string((fifths + 7) % 12 + 1) + (Minor(key) ? "A" : "B");
}

int ParseKey(const std::string& text) {
  if (text.empty()) return kNoKey;
  // Wheel notation: 1..12 then A or B.
  if (text[0] >= '0' && text[0] <= '9') {
    size_t used = 0;
    int number = 0;
    while (used < text.size() && used < 2 && text[used] >= '0' && text[used] <= '9') {
      number = number * 10 + (text[used] - '0');
      ++used;
    }
    if (number < 1 || number > 12 || used + 1 != text.size()) return kNoKey;
    const char mode = text[used];
    if (mode != 'A' && mode != 'B' && mode != 'a' && mode != 'b') return kNoKey;
    const int fifths = (number - 1 + 5) % 12;  // 8 -> 0 (C)
    const int major = fifths * 7 % 12;         // 7 is its own inverse mod 12
    return (mode == 'B' || mode == 'b') ? major : 12 + (major + 9) % 12;
  }
  static constexpr int kLetters[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  const char letter = text[0];
  if (letter < 'A' || letter > 'G') return kNoKey;
  int pc = kLetters[letter - 'A'];
  size_t i = 1;
  if (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
    pc += text[i] == '#' ? 1 : -1;
    ++i;
  }
  bool minor = false;
  if (i < text.size() && text[i] == 'm') {
    minor = true;
    ++i;
  }
  if (i != text.size()) return kNoKey;
  pc = (pc + 12) % 12;
  return minor ? 12 + pc : pc;
}

TKeyRelation KeyRelation(int a, int b) {
  if (!Valid(a) || !Valid(b)) return TKeyRelation::None;
  if (a == b) return TKeyRelation::Same;
  if (Minor(a) != Minor(b)) {
    if (SignatureOf(a) == SignatureOf(b)) return TKeyRelation::Relative;
    if (Tonic(a) == Tonic(b)) return TKeyRelation::Parallel;
    return TKeyRelation::None;
  }
  const int up = (Tonic(b) - Tonic(a) + 12) % 12;
  if (up == 7) return TKeyRelation::FifthUp;
  if (up == 5) return TKeyRelation::FifthDown;
  return TKeyRelation::None;
}

bool KeysMix(int a, int b) {
  const TKeyRelation r = KeyRelation(a, b);
  return r == TKeyRelation::Same || r == TKeyRelation::Relative || r == TKeyRelation::FifthUp ||
         r == TKeyRelation::FifthDown;
}

int KeyMixRank(int lead, int key) {
  switch (KeyRelation(lead, key)) {
    case TKeyRelation::Same: return 0;
    case TKeyRelation::Relative: return 1;
    case TKeyRelation::FifthUp:
    case TKeyRelation::FifthDown: return 2;
    default: return 3;
  }
}

double KeyScore(int estimated, int reference) {
  if (!Valid(reference)) return Valid(estimated) ? 0.0 : 1.0;
  switch (KeyRelation(reference, estimated)) {
    case TKeyRelation::Same: return 1.0;
    case TKeyRelation::FifthUp: return 0.5;
    case TKeyRelation::Relative: return 0.3;
    case TKeyRelation::Parallel: return 0.2;
    default: return 0.0;
  }
}

TKeyAnalyser::TKeyAnalyser(int64_t expectedFrames) {
  ring_.assign(kWindow, 0.0);
  window_.resize(kWindow);
  for (int i = 0; i < kWindow; ++i) window_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kWindow);
  constexpr int half = kWindow / 2;
  re_.assign(half, 0.0);
  im_.assign(half, 0.0);
  cosTable_.resize(half);
  sinTable_.resize(half);
  for (int k = 0; k < half; ++k) {
    cosTable_[k] = std::cos(2.0 * std::numbers::pi * k / kWindow);
    sinTable_[k] = std::sin(2.0 * std::numbers::pi * k / kWindow);
  }
  int bits = 0;
  while ((1 << bits) < half) ++bits;
  reversed_.resize(half);
  for (int i = 0; i < half; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    reversed_[i] = r;
  }
  magnitude_.assign(half + 1, 0.0);
  histogram_.assign(kHistogramBins, 0.0);
  peakPos_.assign(kLastBin - kFirstBin + 1, 0.0);
  peakAmplitude_.assign(kLastBin - kFirstBin + 1, 0.0);
  fold_.assign(2 * kFoldBins, 0.0);
  foldWeight_.resize(kBinsPerSemitone + 1);
  for (int d = 0; d <= kBinsPerSemitone; ++d) {
    const double c = std::cos(std::numbers::pi * (d - kBinsPerSemitone / 2) / kBinsPerSemitone);
    foldWeight_[d] = c * c;
  }
  previous_.assign(kFlankRelaxedBins + 1, 0.0);
  Reset(expectedFrames);
}

void TKeyAnalyser::Reset(int64_t /*expectedFrames*/) {
  // Fourth-order Butterworth low-pass at 3.5 kHz on the 22050 Hz pair means.
  const double w = 2.0 * std::numbers::pi * 3500.0 / 22050.0;
  const double qs[2] = {0.54119610, 1.30656296};
  for (int s = 0; s < 2; ++s) {
    const double c = std::cos(w), alpha = std::sin(w) / (2.0 * qs[s]);
    const double a0 = 1.0 + alpha;
    Biquad& f = lowPass_[s];
    f.b0 = (1.0 - c) / 2.0 / a0;
    f.b1 = (1.0 - c) / a0;
    f.b2 = f.b0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    f.z1 = f.z2 = 0.0;
  }
  pending_ = 0.0;
  phase_ = 0;
  frames_ = 0;
  std::fill(ring_.begin(), ring_.end(), 0.0);
  ringPos_ = 0;
  sinceSpectrum_ = 0;
  samples_ = 0;
  std::fill(histogram_.begin(), histogram_.end(), 0.0);
  std::fill(previous_.begin(), previous_.end(), 0.0);
  tonalPower_ = totalPower_ = 0.0;
}

void TKeyAnalyser::Feed(const int16_t* pcm, int64_t frames) {
  if (pcm == nullptr || frames <= 0) return;
  constexpr double kScale = 0.5 / 32768.0;
  for (int64_t f = 0; f < frames; ++f) {
    const double mono = (static_cast<double>(pcm[2 * f]) + pcm[2 * f + 1]) * kScale;
    // phase_ 0 and 2 hold the first frame of a pair; 1 and 3 complete it,
    // and 3 keeps the filtered sample (one in four frames).
    if ((phase_ & 1) == 0) {
      pending_ = mono;
      ++phase_;
      continue;
    }
    const double y = lowPass_[1].Run(lowPass_[0].Run(0.5 * (pending_ + mono)));
    if (phase_ == 3) {
      phase_ = 0;
      ring_[ringPos_] = y;
      ringPos_ = (ringPos_ + 1) % kWindow;
      ++samples_;
      if (++sinceSpectrum_ >= kHop && samples_ >= kWindow) {
        sinceSpectrum_ = 0;
        Spectrum();
      } else if (samples_ < kWindow && sinceSpectrum_ >= kHop) {
        sinceSpectrum_ = 0;  // the first spectrum waits for a full window
      }
    } else {
      ++phase_;
    }
  }
  frames_ += frames;
}

void TKeyAnalyser::Spectrum() {
  constexpr int half = kWindow / 2;
  // Windowed samples, oldest first, packed as even + i odd, bit-reversed.
  for (int n = 0; n < half; ++n) {
    const int a = (ringPos_ + 2 * n) % kWindow, b = (ringPos_ + 2 * n + 1) % kWindow;
    const int r = reversed_[n];
    re_[r] = ring_[a] * window_[2 * n];
    im_[r] = ring_[b] * window_[2 * n + 1];
  }
  for (int len = 2; len <= half; len <<= 1) {
    const int step = kWindow / len;
    const int h = len / 2;
    for (int i = 0; i < half; i += len) {
      for (int j = 0; j < h; ++j) {
        const double wr = cosTable_[j * step], wi = -sinTable_[j * step];
        const int p = i + j, q = p + h;
        const double xr = re_[q] * wr - im_[q] * wi, xi = re_[q] * wi + im_[q] * wr;
        re_[q] = re_[p] - xr;
        im_[q] = im_[p] - xi;
        re_[p] += xr;
        im_[p] += xi;
      }
    }
  }
  // The real spectrum's bins from the half-size complex one.
  const int lo = kFirstBin - kSharpBins - 1, hi = kLastBin + kSharpBins + 1;
  double loudest = 0.0, power = 0.0;
  for (int k = lo; k <= hi; ++k) {
    const int m = (half - k) % half;
    const double er = 0.5 * (re_[k] + re_[m]), ei = 0.5 * (im_[k] - im_[m]);
    const double orr = 0.5 * (im_[k] + im_[m]), oi = -0.5 * (re_[k] - re_[m]);
    const double wr = cosTable_[k], wi = -sinTable_[k];
    const double xr = er + orr * wr - oi * wi, xi = ei + orr * wi + oi * wr;
    const double mag = std::sqrt(xr * xr + xi * xi);
    magnitude_[k] = mag;
    if (k >= kFirstBin && k <= kLastBin) {
      loudest = std::max(loudest, mag);
      power += mag * mag;
    }
  }
  if (loudest < kSilentMagnitude) return;
  totalPower_ += power;
  const double floor = loudest * kPeakFloor;
  int peaks = 0;
  std::fill(fold_.begin(), fold_.end(), 0.0);
  for (int k = kFirstBin; k <= kLastBin; ++k) {
    const double b = magnitude_[k];
    if (b < floor || b <= magnitude_[k - 1] || b < magnitude_[k + 1] || b < magnitude_[k - 2] ||
        b < magnitude_[k + 2])
      continue;
    const double left = magnitude_[k - kSharpBins], right = magnitude_[k + kSharpBins];
    const bool sharp = b >= kSharpRatio * std::max(left, right);
    const bool heldOnFlank = k < kFlankRelaxedBins && b >= kFlankRatio * std::max(left, right) &&
                             b >= kFlankMeanRatio * 0.5 * (left + right) &&
                             std::max({previous_[k - 1], previous_[k], previous_[k + 1]}) >= kHeldShare * b;
    if (!sharp && !heldOnFlank) continue;
    const double la = std::log(std::max(magnitude_[k - 1], 1e-12)), lb = std::log(b),
                 lc = std::log(std::max(magnitude_[k + 1], 1e-12));
    const double den = la - 2.0 * lb + lc;
    const double delta = den < 0.0 ? std::clamp(0.5 * (la - lc) / den, -0.5, 0.5) : 0.0;
    const double amplitude = std::exp(lb - 0.25 * (la - lc) * delta);
    const double hz = (k + delta) * kBinHz;
    const double pos = (12.0 * std::log2(hz / 440.0) + 69.0 - kLowestNote) * kBinsPerSemitone;
    if (pos < 0.0 || pos >= kHistogramBins - 1) continue;
    peakPos_[peaks] = pos;
    peakAmplitude_[peaks++] = amplitude;
    const int folded = static_cast<int>(std::lround(pos)) % kFoldBins;
    fold_[(pos < kBassFoldBelow ? 0 : kFoldBins) + folded] += amplitude;
    tonalPower_ += 1.5 * amplitude * amplitude;  // a Hann main lobe holds 1.5 times its peak's power
  }
  // The strongest pitch class: the largest sum over a semitone, weighted as
  // Result() weighs the chroma (cos^2 of the distance, none half a semitone
  // away), wherever the track's tuning puts the semitones.
  double strongest = 0.0;
  for (int part = 0; part < 2; ++part) {
    const double* f = fold_.data() + part * kFoldBins;
    for (int centre = 0; centre < kFoldBins; ++centre) {
      double sum = 0.0;
      for (int d = -kBinsPerSemitone / 2; d <= kBinsPerSemitone / 2; ++d)
        sum += foldWeight_[d + kBinsPerSemitone / 2] * f[(centre + d + kFoldBins) % kFoldBins];
      strongest = std::max(strongest, sum);
    }
  }
  if (strongest > 0.0) {
    for (int p = 0; p < peaks; ++p) {
      const double pos = peakPos_[p], amplitude = peakAmplitude_[p] / strongest;
      const int i = static_cast<int>(pos);
      const double t = pos - i;
      histogram_[i] += amplitude * (1.0 - t);
      histogram_[i + 1] += amplitude * t;
    }
  }
  std::copy(magnitude_.begin(), magnitude_.begin() + kFlankRelaxedBins + 1, previous_.begin());
}

TMusicalKey TKeyAnalyser::Result() const {
  TMusicalKey out;
  // Tuning: the mean position of the peaks within their semitone, as an angle.
  double c = 0.0, s = 0.0, total = 0.0;
  for (int b = 0; b < kHistogramBins; ++b) {
    const double a = 2.0 * std::numbers::pi * (b % kBinsPerSemitone) / kBinsPerSemitone;
    c += histogram_[b] * std::cos(a);
    s += histogram_[b] * std::sin(a);
    total += histogram_[b];
  }
  if (total <= 0.0 || totalPower_ <= 0.0) return out;
  const double cents = std::atan2(s, c) / (2.0 * std::numbers::pi) * 100.0;
  out.TuningCents = cents;
  // Chroma around the tuned semitones: full weight at the centre, none half a
  // semitone away.
  double bass[12] = {}, upper[12] = {};
  for (int b = 0; b < kHistogramBins; ++b) {
    if (histogram_[b] <= 0.0) continue;
    const double pitch = kLowestNote + static_cast<double>(b) / kBinsPerSemitone - cents / 100.0;
    const double note = std::round(pitch);
    const double d = pitch - note;
    const double w = std::cos(std::numbers::pi * d);
    const int n = static_cast<int>(note);
    double* chroma = n < kBassBelowNote ? bass : upper;
    chroma[((n % 12) + 12) % 12] += histogram_[b] * w * w;
  }
  double sumBass = 0.0, sumUpper = 0.0;
  for (int i = 0; i < 12; ++i) {
    sumBass += bass[i];
    sumUpper += upper[i];
  }
  // Best of the 24 rotated profiles: the correlation with the upper chroma
  // plus that with the bass at its weight, as a share of the most they can be.
  const double bassWeight = sumBass > 0.0 ? kBassWeight : 0.0;
  const double upperWeight = sumUpper > 0.0 ? 1.0 : 0.0;
  if (bassWeight + upperWeight <= 0.0) return out;
  double best = -2.0, second = -2.0;
  int bestKey = kNoKey;
  for (int key = 0; key < 24; ++key) {
    const double* profile = key < 12 ? kMajorProfile : kMinorProfile;
    double rotated[12];
    for (int i = 0; i < 12; ++i) rotated[(i + key) % 12] = profile[i];
    const double r = (upperWeight * Correlation(upper, rotated) + bassWeight * Correlation(bass, rotated)) /
                     (upperWeight + bassWeight);
    if (r > best) {
      second = best;
      best = r;
      bestKey = key;
    } else if (r > second) {
      second = r;
    }
  }
  const double tonalShare = tonalPower_ / totalPower_;
  if (tonalShare < kMinTonalShare || best < kMinCorrelation) return out;
  out.Key = bestKey;
  // Sure when the chroma fits the profile well, the runner-up clearly less,
  // and the track is mostly steady tones.
  const double fit = std::clamp((best - kMinCorrelation) / (1.0 - kMinCorrelation), 0.0, 1.0);
  const double margin = std::clamp((best - second) / 0.1, 0.0, 1.0);
  const double tonal = std::clamp(tonalShare / (4.0 * kMinTonalShare), 0.0, 1.0);
  out.Confidence = fit * (0.5 + 0.5 * margin) * (0.5 + 0.5 * tonal);
  return out;
}

}  // namespace zonda
