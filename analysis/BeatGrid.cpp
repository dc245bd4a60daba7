#include "analysis/BeatGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace zonda {
namespace {

constexpr double kRate = 44100.0;
constexpr double kFilterRate = 22050.0;  // the bands run on mono halved in rate
constexpr double kHopsPerSecond = kRate / TBeatGridAnalyser::kHopFrames;
constexpr double kMinBpm = 60.0;
constexpr double kMaxBpm = 200.0;
// log(1 + gain * mean square): quiet passages still show onsets, dither none.
constexpr double kLevelGain = 1e6;
// The mild preference among related tempos that the onsets do not tell
// apart: centred here, falling to 0.61 one spread away.
// Between a tempo and its double the onsets are often alike (a kick on
// every beat with off-beat hats, or a half-time kick and snare with hats on
// the beats): there this decides.
constexpr double kPreferredBpm = 120.0;
constexpr double kPreferenceOctaves = 1.0;
// Where the envelope's onset peak lies after the sound's start, in frames,
// counted from the middle of the peak's envelope point (the filters' delay
// against the energy window's rise), taken off every beat.
constexpr double kOnsetLagFrames = 44.0;
// The smallest onset: the envelope's rise in log level summed over bands.
constexpr double kMinOnsetRise = 0.05;
// Onsets have no pulse (noise) when their share on the beats is below the
// first floor (beyond chance, see the confidence) and their share on the
// beats and their subdivisions below the second. Noise scores 0.02..0.03;
// real songs with soft beats under busy hats or comping 0.10 and more.
constexpr double kMinOnBeat = 0.10;
// Periods whose autocorrelation comb reaches this share of the strongest's
// are candidates too.
constexpr double kOtherPeriodShare = 0.6;
// How much the comb counts in the octave choice (as a power of its share of
// the strongest). Without it a grid a quarter or a third off the beat
// (x3/4, x2/3) could catch as much onset weight as the beat; with it alone
// the bar-long periods would win. Results hold for 0.35..0.5.
constexpr double kRepeatWeight = 0.45;
constexpr double kMinConfidence = 0.08;
// A grid on a shuffle's swung eighths (see OnSwungBeat) moves to the beat when
// the onsets a third of a beat after its beats weigh at least this share of
// those on them ...
constexpr double kSwingBeatShare = 0.5;
// ... and this many times those two thirds after them ...
constexpr double kSwingLateRatio = 1.4;
// ... and the grid explains the onsets at least this well there.
constexpr double kSwingConfidenceKept = 0.9;

double PeriodHops(double bpm) { return 60.0 * kHopsPerSecond / bpm; }
double BpmOfPeriod(double hops) { return 60.0 * kHopsPerSecond / hops; }

struct Onset {
  double hop = 0.0;     // time in envelope points, sub-point
  double weight = 0.0;  // all bands
  double strong = 0.0;  // kick and snare bands
};

struct Fit {
  double period = 0.0;  // hops per beat
  double phase = 0.0;   // hops, 0..period
  double score = 0.0;
};

// Folds the onsets by `period` into 64 phase bins; the best smoothed bin is
// the phase and its weight the score (onsets that drift over the track, as
// with a slightly wrong period, spread out and score less).
Fit Fold(const Onset* begin, const Onset* end, double period) {
  constexpr int kBins = 64;
  double hist[kBins] = {};
  const double inv = 1.0 / period;
  for (const Onset* p = begin; p != end; ++p) {
    const Onset& o = *p;
    const double x = o.hop * inv;
    const double pos = (x - std::floor(x)) * kBins;
    int i = static_cast<int>(pos);
    const double a = pos - i;
    i &= kBins - 1;
    hist[i] += o.weight * (1.0 - a);
    hist[(i + 1) & (kBins - 1)] += o.weight * a;
  }
  double smooth[kBins];
  int best = 0;
  for (int j = 0; j < kBins; ++j) {
    double s = 0.0;
    for (int d = -2; d <= 2; ++d) s += (3 - std::abs(d)) * hist[(j + d + kBins) & (kBins - 1)];
    smooth[j] = s;
    if (s > smooth[best]) best = j;
  }
  const double l = smooth[(best + kBins - 1) & (kBins - 1)], c = smooth[best], r = smooth[(best + 1) & (kBins - 1)];
  const double den = l - 2.0 * c + r;
  const double delta = den < 0.0 ? 0.5 * (l - r) / den : 0.0;
  double phase = (best + delta) / kBins * period;
  if (phase < 0.0) phase += period;
  return {period, std::fmod(phase, period), c};
}

// The best fold among tempos lo..hi in steps of `step`.
Fit Scan(const Onset* begin, const Onset* end, double lo, double hi, double step) {
  const int steps = std::min(4000, static_cast<int>((hi - lo) / step) + 1);
  Fit best;
  for (int k = 0; k <= steps; ++k) {
    const double b = lo + k * step;
    if (b < kMinBpm * 0.75 || b > kMaxBpm * 1.25) continue;
    const Fit f = Fold(begin, end, PeriodHops(b));
    if (f.score > best.score) best = f;
  }
  return best;
}

// The best fold for tempos around `bpm` (±span as a fraction). First on a
// minute in the middle of the onsets, in steps that let the grid drift by at
// most 1/32 beat over it; then on twice as long an excerpt at a time, around
// the best so far in steps half as large, up to the whole; last ten times
// finer. The cost grows with the length of the track, not its square.
Fit SearchPeriod(const std::vector<Onset>& onsets, double bpm, double span) {
  if (onsets.size() < 2) return {};
  const double first = onsets.front().hop, last = onsets.back().hop;
  const double middle = 0.5 * (first + last);
  double length = std::min(last - first, 60.0 * kHopsPerSecond);
  double lo = bpm * (1.0 - span), hi = bpm * (1.0 + span);
  Fit best;
  for (;;) {
    const bool whole = length >= last - first;
    const Onset* begin = onsets.data();
    const Onset* end = onsets.data() + onsets.size();
    if (!whole) {
      const auto before = [](const Onset& o, double t) { return o.hop < t; };
      begin = onsets.data() + (std::lower_bound(onsets.begin(), onsets.end(), middle - length / 2, before) - onsets.begin());
      end = onsets.data() + (std::lower_bound(onsets.begin(), onsets.end(), middle + length / 2, before) - onsets.begin());
    }
    const double step = bpm / (std::max(8.0, length / PeriodHops(bpm)) * 32.0);
    const Fit f = Scan(begin, end, lo, hi, step);
    if (f.period <= 0.0) return best;
    best = f;
    const double centre = BpmOfPeriod(best.period);
    lo = centre - 2.0 * step;
    hi = centre + 2.0 * step;
    if (whole) {
      const Fit fine = Scan(begin, end, lo, hi, step / 10.0);
      return fine.period > 0.0 ? fine : best;
    }
    length *= 2.0;
  }
}

// Weighted line through the onsets near the grid's beats (time against beat
// number): the period and phase that put the beats on the onsets over the
// whole track.
Fit LineFit(const std::vector<Onset>& onsets, Fit f) {
  for (double tolerance : {0.12, 0.06}) {
    double sw = 0, sk = 0, st = 0, skk = 0, skt = 0;
    for (const Onset& o : onsets) {
      const double k = std::round((o.hop - f.phase) / f.period);
      const double dev = o.hop - (f.phase + k * f.period);
      if (std::fabs(dev) > tolerance * f.period) continue;
      const double w = o.weight;
      sw += w;
      sk += w * k;
      st += w * o.hop;
      skk += w * k * k;
      skt += w * k * o.hop;
    }
    const double den = sw * skk - sk * sk;
    if (sw <= 0.0 || den <= 1e-9 * sw * sw) break;
    const double period = (sw * skt - sk * st) / den;
    const double phase = (st - period * sk) / sw;
    if (!(period > 0.0) || std::fabs(period / f.period - 1.0) > 0.01) break;
    f.period = period;
    f.phase = phase;
  }
  f.phase = std::fmod(f.phase, f.period);
  if (f.phase < 0.0) f.phase += f.period;
  return f;
}

struct Alignment {
  double captured = 0.0;    // share of the weight within the tolerance of a beat
  double beatStrength = 0.0;  // mean strong-band strength per beat
};

// How a grid meets the onsets: the share of all onset weight on its beats
// and how strongly, on average, its beats are struck by the strong onsets.
Alignment Align(const std::vector<Onset>& onsets, const Fit& f, double toleranceBeats, std::vector<double>& perBeat) {
  Alignment a;
  if (onsets.empty()) return a;
  const double first = onsets.front().hop, last = onsets.back().hop;
  const double k0 = std::floor((first - f.phase) / f.period);
  const auto beats = static_cast<size_t>(std::floor((last - f.phase) / f.period) - k0 + 1);
  perBeat.assign(beats, 0.0);
  double total = 0.0, on = 0.0;
  for (const Onset& o : onsets) {
    total += o.weight;
    const double k = std::round((o.hop - f.phase) / f.period);
    if (std::fabs(o.hop - (f.phase + k * f.period)) > toleranceBeats * f.period) continue;
    on += o.weight;
    const auto i = static_cast<size_t>(std::clamp(k - k0, 0.0, static_cast<double>(beats - 1)));
    perBeat[i] = std::max(perBeat[i], o.strong);
  }
  double sum = 0.0;
  for (double v : perBeat) sum += v;
  a.captured = total > 0.0 ? on / total : 0.0;
  a.beatStrength = sum / static_cast<double>(beats);
  return a;
}

// How far the onsets keep to the grid, 0 (no better than chance) .. 1: the
// share of onset weight near its beats, or near its halves, thirds or
// quarters of a beat (eighths, swung and triplet notes, sixteenths), each
// beyond the share a grid of that many positions would catch by chance; the
// best of them. Music whose hats, comping or swing outnumber its beats is
// held to its grid as much as a plain four-on-the-floor.
double GridConfidence(const std::vector<Onset>& onsets, const Fit& f) {
  if (onsets.empty() || !(f.period > 0.0)) return 0.0;
  constexpr int kParts[] = {1, 2, 3, 4};
  constexpr double kWindowBeats = 1.0 / 8.0;  // the whole window per beat, shared by its positions
  double best = 0.0;
  for (int parts : kParts) {
    const double step = f.period / parts;
    // Each position gets its share of the beat's window, but never less
    // than 1/32 beat either side (onset timing is not finer than that).
    const double tolerance = std::max(kWindowBeats / 2.0 / parts, 1.0 / 32.0) * f.period;
    const double chance = std::min(1.0, 2.0 * tolerance / step);
    double total = 0.0, on = 0.0;
    for (const Onset& o : onsets) {
      total += o.weight;
      const double k = std::round((o.hop - f.phase) / step);
      if (std::fabs(o.hop - (f.phase + k * step)) <= tolerance) on += o.weight;
    }
    if (total <= 0.0 || chance >= 1.0) continue;
    best = std::max(best, (on / total - chance) / (1.0 - chance));
  }
  return std::clamp(best, 0.0, 1.0);
}

// The weight of the onsets in [from, to) within 1/16 beat of the grid's beats.
double OnBeatWeight(const std::vector<Onset>& onsets, size_t from, size_t to, const Fit& f) {
  double on = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double k = std::round((onsets[i].hop - f.phase) / f.period);
    if (std::fabs(onsets[i].hop - (f.phase + k * f.period)) <= f.period / 16.0) on += onsets[i].weight;
  }
  return on;
}

// Swing delays the off-beat: the swung eighth falls two thirds of a beat
// after the beat, so a grid on the swung eighths finds the music's other
// onsets a third of a beat after its own beats. When those clearly outweigh
// the ones at two thirds and are strong themselves, they are the beats: the
// grid moves a third of a beat later, if it explains the onsets as well
// there (a shuffle's grid of thirds is the same from either position; a
// straight grid's is not). Swung eighths often sound louder than the beat
// (a piano's or a hi-hat's against a soft bass), which puts the fold there.
Fit OnSwungBeat(const std::vector<Onset>& onsets, const Fit& f) {
  auto weightAt = [&](double shift) {
    Fit shifted = f;
    shifted.phase += shift;
    return OnBeatWeight(onsets, 0, onsets.size(), shifted);
  };
  const double onBeat = weightAt(0.0), third = weightAt(f.period / 3.0), twoThirds = weightAt(2.0 * f.period / 3.0);
  if (third < kSwingBeatShare * onBeat || third <= kSwingLateRatio * twoThirds) return f;
  Fit moved = f;
  moved.phase = f.phase + f.period / 3.0;
  moved = LineFit(onsets, moved);
  return GridConfidence(onsets, moved) >= kSwingConfidenceKept * GridConfidence(onsets, f) ? moved : f;
}

// A track whose tempo changes: windows of 8 s each get their own tempo near
// the track's (within 20 %). Windows whose grid explains their onsets well
// form runs of one tempo; a run must hold two windows (a breakdown or a fill
// makes no section), and neighbouring runs whose tempo and beats continue
// each other are one. Each run is refitted over its onsets; the boundary
// between two is the onset that best splits them between the two grids.
std::vector<TBeatSection> FindSections(const std::vector<Onset>& onsets, const Fit& global, double globalShare,
                                       double trackHops) {
  struct Run {
    size_t first = 0, end = 0;  // onsets [first, end)
    int windows = 0;
    Fit fit;
  };
  auto slice = [&](size_t from, size_t to) {
    return std::vector<Onset>(onsets.begin() + static_cast<std::ptrdiff_t>(from),
                              onsets.begin() + static_cast<std::ptrdiff_t>(to));
  };
  auto weight = [&](size_t from, size_t to) {
    double w = 0.0;
    for (size_t i = from; i < to; ++i) w += onsets[i].weight;
    return w;
  };
  auto refit = [&](Run& r) {
    const std::vector<Onset> part = slice(r.first, r.end);
    const Fit f = LineFit(part, SearchPeriod(part, BpmOfPeriod(r.fit.period), 0.005));
    if (f.period > 0.0) r.fit = f;
  };
  const double windowHops = 8.0 * kHopsPerSecond;
  const double bpm = BpmOfPeriod(global.period);
  std::vector<Run> runs;
  bool extend = false;  // the previous window belongs to the last run
  size_t i = 0;
  for (double w = 0.0; w < trackHops; w += windowHops) {
    const size_t from = i;
    while (i < onsets.size() && onsets[i].hop < w + windowHops) ++i;
    if (i - from < 8) {
      extend = false;
      continue;
    }
    const std::vector<Onset> part = slice(from, i);
    const Fit f = LineFit(part, SearchPeriod(part, bpm, 0.2));
    if (f.period <= 0.0 || OnBeatWeight(onsets, from, i, f) < 0.6 * globalShare * weight(from, i)) {
      extend = false;  // no clear pulse here
      continue;
    }
    if (extend && std::fabs(f.period / runs.back().fit.period - 1.0) < 0.004) {
      runs.back().end = i;
      ++runs.back().windows;
    } else {
      runs.push_back({from, i, 1, f});
    }
    extend = true;
  }
  std::erase_if(runs, [](const Run& r) { return r.windows < 2; });
  for (Run& r : runs) refit(r);
  // Neighbours that are one grid: the earlier's beats land on the later's onsets.
  for (size_t k = 0; k + 1 < runs.size();) {
    Run& a = runs[k];
    const Run& b = runs[k + 1];
    if (std::fabs(b.fit.period / a.fit.period - 1.0) < 0.004 &&
        OnBeatWeight(onsets, b.first, b.end, a.fit) >= 0.7 * OnBeatWeight(onsets, b.first, b.end, b.fit)) {
      a.end = b.end;
      a.windows += b.windows;
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k + 1));
      refit(runs[k]);
    } else {
      ++k;
    }
  }
  // Boundaries: the split between neighbours that puts most weight on beats.
  for (size_t k = 0; k + 1 < runs.size(); ++k) {
    Run& a = runs[k];
    Run& b = runs[k + 1];
    const size_t lo = a.first + (a.end - a.first) / 2, hi = b.first + (b.end - b.first) / 2;
    size_t best = b.first;
    double bestScore = -1.0;
    for (size_t split = lo; split <= hi; ++split) {
      const double score = OnBeatWeight(onsets, lo, split, a.fit) + OnBeatWeight(onsets, split, hi, b.fit);
      if (score >= bestScore) {  // the latest of equal splits: B starts on its own beat
        bestScore = score;
        best = split;
      }
    }
    a.end = best;
    b.first = best;
  }
  std::vector<TBeatSection> sections;
  for (size_t k = 0; k < runs.size(); ++k) {
    const Run& r = runs[k];
    const double beat = r.fit.period * TBeatGridAnalyser::kHopFrames;
    // A section starts half a beat before its first onset (the track's start for the first).
    double start = 0.0;
    if (k > 0 && r.first < onsets.size()) start = std::max(0.0, (onsets[r.first].hop + 0.5) * TBeatGridAnalyser::kHopFrames - kOnsetLagFrames - beat / 2);
    double first = std::fmod((r.fit.phase + 0.5) * TBeatGridAnalyser::kHopFrames - kOnsetLagFrames - start, beat);
    if (first < 0.0) first += beat;
    sections.push_back({start, BpmOfPeriod(r.fit.period), start + first});
  }
  return sections;
}

void SetBiquad(double b0, double b1, double b2, double a0, double a1, double a2, double& B0, double& B1, double& B2,
               double& A1, double& A2) {
  B0 = b0 / a0;
  B1 = b1 / a0;
  B2 = b2 / a0;
  A1 = a1 / a0;
  A2 = a2 / a0;
}

}  // namespace

bool ParseBpmRange(const std::string& text, TBpmRange& range) {
  if (text == "auto" || text == "Auto") {
    range = {};
    return true;
  }
  double lo = 0, hi = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%lf-%lf%n", &lo, &hi, &used) != 2 || used != static_cast<int>(text.size())) return false;
  if (!(lo >= 30.0) || !(hi <= 400.0) || !(hi >= 2.0 * lo)) return false;
  range = {lo, hi};
  return true;
}

TBeatGrid FoldIntoRange(const TBeatGrid& grid, const TBpmRange& range) {
  TBeatGrid g = grid;
  // A range narrower than an octave has no fold for every tempo: left as is.
  if (range.Auto() || !(g.BPM > 0.0) || !(range.Lo > 0.0) || !(range.Hi >= 2.0 * range.Lo)) return g;
  auto fold = [&](double bpm) {
    while (bpm > range.Hi) bpm /= 2.0;
    while (bpm < range.Lo) bpm *= 2.0;
    return bpm;
  };
  auto firstBeat = [](double frame, double startFrame, double bpm) {
    const double beat = 2646000.0 / bpm;
    double f = std::fmod(frame - startFrame, beat);
    if (f < 0.0) f += beat;
    return startFrame + f;
  };
  g.BPM = fold(g.BPM);
  g.FirstBeatFrame = firstBeat(g.FirstBeatFrame, 0.0, g.BPM);
  for (TBeatSection& s : g.Sections) {
    s.BPM = fold(s.BPM);
    s.FirstBeatFrame = firstBeat(s.FirstBeatFrame, s.StartFrame, s.BPM);
  }
  return g;
}

TBeatGridAnalyser::TBeatGridAnalyser(int64_t expectedFrames) { Reset(expectedFrames); }

void TBeatGridAnalyser::Reset(int64_t expectedFrames) {
  // Bands at 22050 Hz: kick (low-pass 150 Hz), snare body and bass
  // (150..500 Hz), the mids (500..3000 Hz) and the hats (high-pass 3 kHz).
  const double w150 = 2.0 * std::numbers::pi * 150.0 / kFilterRate;
  const double w3k = 2.0 * std::numbers::pi * 3000.0 / kFilterRate;
  const double q = std::numbers::sqrt2 / 2.0;
  {
    const double c = std::cos(w150), alpha = std::sin(w150) / (2.0 * q);
    Biquad& f = band_[0];
    SetBiquad((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha, f.b0, f.b1, f.b2, f.a1, f.a2);
  }
  auto bandPass = [](Biquad& f, double loHz, double hiHz) {
    const double centre = std::sqrt(loHz * hiHz);
    const double w = 2.0 * std::numbers::pi * centre / kFilterRate;
    const double qq = centre / (hiHz - loHz);
    const double c = std::cos(w), alpha = std::sin(w) / (2.0 * qq);
    SetBiquad(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha, f.b0, f.b1, f.b2, f.a1, f.a2);
  };
  bandPass(band_[1], 150.0, 500.0);
  bandPass(band_[2], 500.0, 3000.0);
  {
    const double c = std::cos(w3k), alpha = std::sin(w3k) / (2.0 * q);
    Biquad& f = band_[3];
    SetBiquad((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha, f.b0, f.b1, f.b2, f.a1, f.a2);
  }
  for (Biquad& f : band_) f.z1 = f.z2 = 0.0;
  for (int b = 0; b < kBands; ++b) {
    energy_[b] = 0.0;
    level_[b] = 0.0;
    for (double& w : window_[b]) w = 0.0;
  }
  windowPos_ = 0;
  inHop_ = 0;
  pending_ = 0.0;
  havePending_ = false;
  frames_ = 0;
  onset_.clear();
  strong_.clear();
  if (expectedFrames > 0) {
    const auto points = static_cast<size_t>(expectedFrames / kHopFrames + 16);
    onset_.reserve(points);
    strong_.reserve(points);
  }
}

void TBeatGridAnalyser::Feed(const int16_t* pcm, int64_t frames) {
  if (pcm == nullptr || frames <= 0) return;
  constexpr double kScale = 0.5 / 32768.0;
  for (int64_t f = 0; f < frames; ++f) {
    const double mono = (static_cast<double>(pcm[2 * f]) + pcm[2 * f + 1]) * kScale;
    if (!havePending_) {
      pending_ = mono;
      havePending_ = true;
      continue;
    }
    havePending_ = false;
    const double x = 0.5 * (pending_ + mono);
    for (int b = 0; b < kBands; ++b) {
      const double y = band_[b].Run(x);
      energy_[b] += y * y;
    }
    if (++inHop_ == kHopFrames / 2) EndHop();
  }
  frames_ += frames;
}

void TBeatGridAnalyser::EndHop() {
  inHop_ = 0;
  double all = 0.0, strong = 0.0;
  for (int b = 0; b < kBands; ++b) {
    window_[b][windowPos_] = energy_[b];
    energy_[b] = 0.0;
    double sum = 0.0;
    for (double e : window_[b]) sum += e;
    const double level = std::log1p(kLevelGain * sum / (kWindowHops * kHopFrames / 2));
    const double flux = std::max(0.0, level - level_[b]);
    level_[b] = level;
    all += flux;
    if (b < 2) strong += flux;
  }
  windowPos_ = (windowPos_ + 1) % kWindowHops;
  onset_.push_back(static_cast<float>(all));
  strong_.push_back(static_cast<float>(strong));
}

TBeatGrid TBeatGridAnalyser::Result(const TBpmRange& range) const {
  TBeatGrid none;
  const size_t n = onset_.size();
  if (n < static_cast<size_t>(4.0 * kHopsPerSecond)) return none;  // under 4 s: no tempo

  // Onset envelope above its local mean (±0.2 s), so steady texture and
  // slow swells do not count as onsets.
  std::vector<double> prefix(n + 1, 0.0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + onset_[i];
  const auto half = static_cast<size_t>(0.2 * kHopsPerSecond);
  std::vector<double> env(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    const size_t a = i > half ? i - half : 0, b = std::min(n, i + half + 1);
    const double mean = (prefix[b] - prefix[a]) / static_cast<double>(b - a);
    env[i] = std::max(0.0, onset_[i] - mean);
  }

  // Onsets: local maxima within ±15 ms, above a small share of the loud ones
  // and of the loudest, and above a rise of 5 % in level (the ripple of a
  // steady tone through a lossy codec stays below it).
  std::vector<double> sorted(env);
  const size_t q = sorted.size() * 995 / 1000;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(q), sorted.end());
  const double loud = sorted[q];
  const double loudest = *std::max_element(env.begin(), env.end());
  const double floor = std::max({0.05 * loud, 0.02 * loudest, kMinOnsetRise});
  std::vector<Onset> onsets;
  constexpr size_t kPeakRadius = 5;
  for (size_t i = 1; i + 1 < n; ++i) {
    const double v = env[i];
    if (v <= floor) continue;
    bool peak = true;
    for (size_t j = i > kPeakRadius ? i - kPeakRadius : 0; j <= std::min(n - 1, i + kPeakRadius) && peak; ++j) {
      if (env[j] > v || (env[j] == v && j < i)) peak = false;
    }
    if (!peak) continue;
    const double l = env[i - 1], r = env[i + 1];
    const double den = l - 2.0 * v + r;
    const double delta = den < 0.0 ? std::clamp(0.5 * (l - r) / den, -0.5, 0.5) : 0.0;
    const double s = std::max({strong_[i - 1], strong_[i], strong_[i + 1]});
    onsets.push_back({static_cast<double>(i) + delta, v, s});
  }
  if (onsets.size() < 8) return none;

  // Tempo candidates: autocorrelation of the envelope at 256 frames a point,
  // through a comb of four multiples of each period.
  const size_t m = n / 2;
  std::vector<double> d(m);
  double mean = 0.0;
  for (size_t i = 0; i < m; ++i) mean += d[i] = env[2 * i] + env[2 * i + 1];
  mean /= static_cast<double>(m);
  for (double& v : d) v -= mean;
  const double halfRate = kHopsPerSecond / 2.0;
  const auto maxLag = std::min(m - 1, static_cast<size_t>(std::ceil(4.0 * 60.0 * halfRate / kMinBpm)) + 2);
  std::vector<double> acf(maxLag + 1, 0.0);
  for (size_t lag = 0; lag <= maxLag; ++lag) {
    double s = 0.0;
    for (size_t i = 0; i + lag < m; ++i) s += d[i] * d[i + lag];
    acf[lag] = s;
  }
  if (!(acf[0] > 0.0)) return none;
  auto acfAt = [&](double lag) {
    const auto i = static_cast<size_t>(lag);
    if (i + 1 > maxLag) return 0.0;
    const double t = lag - static_cast<double>(i);
    return (1.0 - t) * acf[i] + t * acf[i + 1];
  };
  constexpr double kCombStep = 0.1;  // BPM
  auto combAt = [&](double bpm) {
    const double lag = 60.0 * halfRate / bpm;
    double s = 0.0;
    for (int k = 1; k <= 4; ++k) s += acfAt(k * lag);
    return s;
  };
  std::vector<double> comb;
  comb.reserve(static_cast<size_t>((kMaxBpm - kMinBpm) / kCombStep) + 2);
  for (double bpm = kMinBpm; bpm <= kMaxBpm + 1e-9; bpm += kCombStep) comb.push_back(combAt(bpm));
  const auto strongestAt = static_cast<size_t>(std::max_element(comb.begin(), comb.end()) - comb.begin());
  const double bestComb = comb[strongestAt];

  // Tempo candidates: the strongest period and its relatives, and the other
  // strong periods with their double and half. Sixteenth-note hats make the
  // envelope repeat at every sixteenth, and a sum over four multiples can
  // then peak at five quarters of a beat, which no simple ratio of the beat
  // reaches.
  std::vector<double> candidates;
  const double strongestBpm = kMinBpm + kCombStep * static_cast<double>(strongestAt);
  for (double ratio : {1.0, 2.0, 0.5, 1.5, 2.0 / 3.0, 4.0 / 3.0, 0.75}) candidates.push_back(strongestBpm * ratio);
  for (size_t i = 1; i + 1 < comb.size(); ++i) {
    if (i == strongestAt || comb[i] <= comb[i - 1] || comb[i] < comb[i + 1] || comb[i] < kOtherPeriodShare * bestComb)
      continue;
    const double bpm = kMinBpm + kCombStep * static_cast<double>(i);
    for (double ratio : {1.0, 2.0, 0.5}) candidates.push_back(bpm * ratio);
  }

  // The octave: each candidate aligned with the onsets; the grid that
  // catches most onset weight with the most strongly struck beats, at a
  // period the envelope repeats at over its first four multiples (up to the
  // bar at the beat), wins.
  const double trackHops = static_cast<double>(n);
  std::vector<double> perBeat, tried;
  Fit chosen;
  double chosenScore = -1.0;
  for (const double bpm : candidates) {
    if (bpm < kMinBpm * 0.99 || bpm > kMaxBpm * 1.01) continue;
    if (std::any_of(tried.begin(), tried.end(), [&](double t) { return std::fabs(t / bpm - 1.0) < 0.02; })) continue;
    tried.push_back(bpm);
    const Fit f = SearchPeriod(onsets, bpm, 0.015);
    if (f.period <= 0.0) continue;
    const Alignment a = Align(onsets, f, 0.08, perBeat);
    const double octaves = std::log2(BpmOfPeriod(f.period) / kPreferredBpm) / kPreferenceOctaves;
    const double prior = std::exp(-0.5 * octaves * octaves);
    const double repeats =
        bestComb > 0.0 ? std::pow(std::max(0.01, combAt(BpmOfPeriod(f.period)) / bestComb), kRepeatWeight) : 1.0;
    const double score = a.captured * a.beatStrength * prior * repeats;
    if (score > chosenScore) {
      chosenScore = score;
      chosen = f;
    }
  }
  if (chosen.period <= 0.0) return none;
  chosen = OnSwungBeat(onsets, LineFit(onsets, chosen));

  TBeatGrid g;
  g.BPM = std::clamp(BpmOfPeriod(chosen.period), kMinBpm, kMaxBpm);
  const double beatFrames = 2646000.0 / g.BPM;
  double first = std::fmod((chosen.phase + 0.5) * kHopFrames - kOnsetLagFrames, beatFrames);
  if (first < 0.0) first += beatFrames;
  g.FirstBeatFrame = first;

  const Alignment a = Align(onsets, chosen, 1.0 / 16.0, perBeat);
  const double onBeat = std::clamp((a.captured - 0.125) / 0.875, 0.0, 1.0);
  g.Confidence = std::max(onBeat, GridConfidence(onsets, chosen));

  // Constant tempo: every stretch of 32 beats with onsets keeps at least
  // half the track's share of on-beat weight.
  {
    const double stretch = 32.0 * chosen.period;
    const auto count = static_cast<size_t>(trackHops / stretch) + 1;
    std::vector<double> on(count, 0.0), all(count, 0.0);
    for (const Onset& o : onsets) {
      const auto s = std::min(count - 1, static_cast<size_t>(o.hop / stretch));
      all[s] += o.weight;
      const double k = std::round((o.hop - chosen.phase) / chosen.period);
      if (std::fabs(o.hop - (chosen.phase + k * chosen.period)) <= chosen.period / 16.0) on[s] += o.weight;
    }
    double total = 0.0;
    for (double v : all) total += v;
    for (size_t s = 0; s < count; ++s) {
      if (all[s] < 0.05 * total / static_cast<double>(count)) continue;  // a quiet stretch says nothing
      if (on[s] / all[s] < 0.5 * a.captured) g.Constant = false;
    }
  }
  if (!g.Constant) {
    g.Sections = FindSections(onsets, chosen, a.captured, trackHops);
    if (g.Sections.size() < 2) {
      g.Sections.clear();
      g.Constant = true;
    } else {
      // The track's tempo and first beat are those of its longest section.
      size_t longest = 0;
      double longestFrames = -1.0;
      for (size_t k = 0; k < g.Sections.size(); ++k) {
        const double end = k + 1 < g.Sections.size() ? g.Sections[k + 1].StartFrame : trackHops * kHopFrames;
        if (end - g.Sections[k].StartFrame > longestFrames) {
          longestFrames = end - g.Sections[k].StartFrame;
          longest = k;
        }
      }
      g.BPM = g.Sections[longest].BPM;
      const double beat = 2646000.0 / g.BPM;
      g.FirstBeatFrame = std::fmod(g.Sections[longest].FirstBeatFrame, beat);
    }
  }
  // Onsets that no grid explains better than chance: no tempo.
  if (onBeat < kMinOnBeat && g.Confidence < kMinConfidence) {
    g.BPM = 0.0;
    g.FirstBeatFrame = 0.0;
    g.Constant = true;
    g.Sections.clear();
  }
  return FoldIntoRange(g, range);
}

}  // namespace zonda
