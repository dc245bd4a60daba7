// The whole-track beat grid on generated drum tracks whose tempo and first
// beat are known exactly: tempo within 0.02 BPM, first beat within 10 ms, the
// right octave for swing and a half-time feel, no tempo without a pulse, the
// sections of a track that changes tempo, and the same grid whatever the
// pieces the PCM is fed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analysis/BeatGrid.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BeatTrack.h"

namespace zonda {
namespace {

TBeatGrid Analyse(const std::vector<int16_t>& pcm, int64_t piece = 264600, const TBpmRange& range = {}) {
  const int64_t frames = static_cast<int64_t>(pcm.size() / 2);
  TBeatGridAnalyser a(frames);
  for (int64_t f = 0; f < frames; f += piece) a.Feed(pcm.data() + 2 * f, std::min(piece, frames - f));
  EXPECT_EQ(a.Frames(), frames);
  return a.Result(range);
}

// Distance in frames from `frame` to the nearest beat of a grid of `beat`
// frames through `firstBeat`.
double PhaseErrorFrames(double frame, double firstBeat, double beat) {
  double d = std::fmod(frame - firstBeat, beat);
  if (d < 0) d += beat;
  return std::min(d, beat - d);
}

struct GridCase {
  const char* name;
  test::BeatRecipe recipe;
  friend void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }
};

class ConstantTempo : public testing::TestWithParam<GridCase> {};

TEST_P(ConstantTempo, TempoWithinAHundredthAndFirstBeatWithin10Ms) {
  const test::BeatRecipe& r = GetParam().recipe;
  const TBeatGrid g = Analyse(test::KickTrack(r));
  EXPECT_NEAR(g.BPM, r.bpm, 0.02);
  const double beat = test::BeatFramesOf(r.bpm);
  EXPECT_LT(g.FirstBeatFrame, g.BeatFrames());
  EXPECT_GE(g.FirstBeatFrame, 0.0);
  EXPECT_LE(PhaseErrorFrames(g.FirstBeatFrame, r.firstBeatFrame, beat), 441.0) << "first beat " << g.FirstBeatFrame;
  EXPECT_TRUE(g.Constant);
  EXPECT_TRUE(g.Sections.empty());
  EXPECT_GT(g.Confidence, 0.4);
  EXPECT_LE(g.Confidence, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, ConstantTempo,
    testing::Values(
        GridCase{"Bpm60", {.seconds = 40, .bpm = 60.0, .firstBeatFrame = 1000}},
        GridCase{"Bpm80Hats", {.seconds = 40, .bpm = 80.0, .firstBeatFrame = 20000, .hatAmplitude = 0.15,
                               .noiseAmplitude = 0.03}},
        GridCase{"Bpm87_5", {.seconds = 40, .bpm = 87.5, .firstBeatFrame = 12345}},
        GridCase{"Bpm99_99Snare", {.seconds = 40, .bpm = 99.99, .firstBeatFrame = 3000, .hatAmplitude = 0.15,
                                   .snareAmplitude = 0.4}},
        GridCase{"Bpm123_45Hats", {.seconds = 40, .bpm = 123.45, .firstBeatFrame = 2000, .hatAmplitude = 0.15}},
        GridCase{"Bpm128Noise", {.seconds = 40, .bpm = 128.0, .firstBeatFrame = 7000, .hatAmplitude = 0.1,
                                 .noiseAmplitude = 0.05}},
        GridCase{"Bpm140HalfTime", {.seconds = 40, .bpm = 140.0, .firstBeatFrame = 4000, .hatAmplitude = 0.15,
                                    .hatPosition = 0.0, .halfTime = true, .snareAmplitude = 0.4}},
        GridCase{"Bpm96Swing", {.seconds = 40, .bpm = 96.0, .firstBeatFrame = 4000, .hatAmplitude = 0.25,
                                .hatPosition = 2.0 / 3.0}},
        // Swung eighths louder than the beat drew the grid onto them.
        GridCase{"Bpm120LoudSwungEighths", {.seconds = 40, .bpm = 120.0, .firstBeatFrame = 3000, .kickAmplitude = 0.2,
                                            .hatAmplitude = 0.6, .hatPosition = 2.0 / 3.0}},
        GridCase{"Bpm126DrumlessIntro", {.seconds = 40, .bpm = 126.0, .firstBeatFrame = 4000, .noiseAmplitude = 0.05,
                                         .silentFrom = 0.0, .silentTo = 12.0}},
        GridCase{"Bpm174_2Hats", {.seconds = 40, .bpm = 174.2, .firstBeatFrame = 300, .hatAmplitude = 0.1}},
        GridCase{"Bpm199_9", {.seconds = 40, .bpm = 199.9, .firstBeatFrame = 5000}},
        GridCase{"Bpm127_3SixMinutes", {.seconds = 360, .bpm = 127.3, .firstBeatFrame = 800, .hatAmplitude = 0.15,
                                        .noiseAmplitude = 0.05, .snareAmplitude = 0.3}}),
    [](const testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// Sixteenth-note hats make the onsets repeat at every sixteenth, so the
// strongest period can be five quarters of a beat or a bar-long multiple:
// the beat must still win. (A kick once a bar at 170 gave no tempo, and the
// funk pattern 84 BPM, four fifths of its beat.)
TEST(BeatGrid, DrumPatternsWithSixteenthHatsKeepTheirBeat) {
  const test::BarPattern patterns[] = {
      {"kick once a bar, 170", 170.0, {0.0}, {1.0, 3.0}, 4},
      {"funk, 105", 105.0, {0.0, 0.75, 2.5}, {1.0, 3.0}, 4},
      {"drum and bass, 172", 172.0, {0.0, 2.5}, {1.0, 3.0}, 4},
      {"techno, 135", 135.0, {0.0, 1.0, 2.0, 3.0}, {}, 4},
      {"house, 124", 124.0, {0.0, 1.0, 2.0, 3.0}, {1.0, 3.0}, 2},
  };
  for (const test::BarPattern& p : patterns) {
    const TBeatGrid g = Analyse(test::PatternTrack(p));
    EXPECT_NEAR(g.BPM, p.bpm, 0.02) << p.name;
    EXPECT_LE(PhaseErrorFrames(g.FirstBeatFrame, 1000.0, test::BeatFramesOf(p.bpm)), 441.0) << p.name;
  }
}

TEST(BeatGrid, NoPulseGivesNoTempo) {
  struct Case {
    const char* name;
    std::vector<int16_t> pcm;
  } cases[] = {
      {"silence", std::vector<int16_t>(size_t(44100) * 2 * 30, 0)},
      {"white noise", test::KickTrack({.seconds = 30, .kickAmplitude = 0.0, .noiseAmplitude = 0.3})},
      {"too short", test::KickTrack({.seconds = 3, .bpm = 128.0})},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    const TBeatGrid g = Analyse(c.pcm);
    EXPECT_EQ(g.BPM, 0.0) << c.name;
    EXPECT_EQ(g.FirstBeatFrame, 0.0) << c.name;
    EXPECT_LT(g.Confidence, 0.15) << c.name;
    if (std::string(c.name) == "silence") {
      EXPECT_EQ(g.Confidence, 0.0);
    }
  }
}

// One minute at 120 BPM, then one at 132 whose kicks and hats before the
// change would fall off both grids: two sections, each with its tempo and
// first beat.
TEST(BeatGrid, ATempoChangeGivesTwoSections) {
  auto pcm = test::KickTrack({.seconds = 60, .bpm = 120.0, .firstBeatFrame = 1000, .hatAmplitude = 0.1});
  const auto second = test::KickTrack({.seconds = 60, .bpm = 132.0, .firstBeatFrame = 5000, .hatAmplitude = 0.1});
  pcm.insert(pcm.end(), second.begin(), second.end());
  const double change = 60.0 * 44100;
  const TBeatGrid g = Analyse(pcm);
  EXPECT_FALSE(g.Constant);
  ASSERT_EQ(g.Sections.size(), 2u);
  EXPECT_EQ(g.Sections[0].StartFrame, 0.0);
  EXPECT_NEAR(g.Sections[0].BPM, 120.0, 0.02);
  EXPECT_LE(PhaseErrorFrames(g.Sections[0].FirstBeatFrame, 1000, test::BeatFramesOf(120)), 441.0);
  EXPECT_NEAR(g.Sections[1].BPM, 132.0, 0.02);
  EXPECT_NEAR(g.Sections[1].StartFrame, change, 44100 * 0.5);
  EXPECT_NEAR(g.Sections[1].FirstBeatFrame, change + 5000, 441.0);
  EXPECT_TRUE(g.BPM == g.Sections[0].BPM || g.BPM == g.Sections[1].BPM);
}

// Two minutes at 128 BPM, plain and with a 30-second breakdown of scattered
// off-grid hits: one tempo, no sections.
TEST(BeatGrid, ABreakdownKeepsOneTempo) {
  for (bool breakdown : {false, true}) {
    auto pcm = test::KickTrack({.seconds = 120, .bpm = 128.0, .firstBeatFrame = 1000, .hatAmplitude = 0.1,
                                .noiseAmplitude = 0.03, .silentFrom = breakdown ? 40.0 : -1.0,
                                .silentTo = breakdown ? 70.0 : -1.0});
    if (breakdown) {
      std::mt19937 random(7);
      std::uniform_real_distribution<double> at(40.0, 69.0);
      for (int hit = 0; hit < 60; ++hit) {
        const auto start = static_cast<size_t>(at(random) * 44100);
        for (size_t k = 0; k < 3000; ++k) {
          const double v = pcm[2 * (start + k)] + 8000.0 * std::exp(-double(k) / 400.0) * std::sin(double(k) * 0.05);
          pcm[2 * (start + k)] = pcm[2 * (start + k) + 1] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
      }
    }
    const TBeatGrid g = Analyse(pcm);
    EXPECT_TRUE(g.Constant) << breakdown;
    EXPECT_TRUE(g.Sections.empty()) << breakdown;
    EXPECT_NEAR(g.BPM, 128.0, 0.02) << breakdown;
    EXPECT_LE(PhaseErrorFrames(g.FirstBeatFrame, 1000, test::BeatFramesOf(128)), 441.0) << breakdown;
  }
}

// The grid does not depend on how the decoder cuts the PCM.
TEST(BeatGrid, PiecesOfAnySizeGiveTheSameGrid) {
  const auto pcm = test::KickTrack({.seconds = 20, .bpm = 131.7, .firstBeatFrame = 777, .hatAmplitude = 0.1});
  const TBeatGrid whole = Analyse(pcm, int64_t(pcm.size() / 2));
  for (int64_t piece : {1, 3, 4097, 264600}) {
    const TBeatGrid g = Analyse(pcm, piece);
    EXPECT_EQ(g.BPM, whole.BPM) << piece;
    EXPECT_EQ(g.FirstBeatFrame, whole.FirstBeatFrame) << piece;
    EXPECT_EQ(g.Confidence, whole.Confidence) << piece;
  }
}

TEST(BeatGrid, FeedingAllocatesNothingWhenTheLengthWasGiven) {
  const auto pcm = test::KickTrack({.seconds = 20, .bpm = 128.0});
  TBeatGridAnalyser a(int64_t(pcm.size() / 2));
  const int calls = test::CountAllocations([&] {
    for (size_t f = 0; f < pcm.size() / 2; f += 4096) a.Feed(pcm.data() + 2 * f, int64_t(std::min<size_t>(4096, pcm.size() / 2 - f)));
  });
  EXPECT_EQ(calls, 0);
  EXPECT_NEAR(a.Result().BPM, 128.0, 0.02);
}

TEST(BeatGrid, RangeFoldsByOctavesKeepingTheBeatsInPlace) {
  struct Case {
    double bpm, firstBeat;
    TBpmRange range;
    double wantBpm, wantFirstBeat;
  } cases[] = {
      {174.2, 5000, {70, 140}, 87.1, 5000},
      {174.2, 5000, {85, 170}, 87.1, 5000},
      {174.2, 5000, {100, 200}, 174.2, 5000},
      {60.0, 30000, {100, 200}, 120.0, 30000 - 22050},
      {65.0, 1000, {140, 280}, 260.0, 1000},
      {140.0, 1000, {70, 140}, 140.0, 1000},
      {128.0, 1000, {}, 128.0, 1000},
      {160.0, 1000, {100, 150}, 160.0, 1000},  // narrower than an octave: no fold (and no endless one)
      {160.0, 1000, {-10, 150}, 160.0, 1000},
  };
  for (const Case& c : cases) {
    TBeatGrid g;
    g.BPM = c.bpm;
    g.FirstBeatFrame = c.firstBeat;
    const TBeatGrid f = FoldIntoRange(g, c.range);
    EXPECT_NEAR(f.BPM, c.wantBpm, 1e-9) << c.bpm << " into " << c.range.Lo << "-" << c.range.Hi;
    EXPECT_NEAR(f.FirstBeatFrame, c.wantFirstBeat, 1e-6) << c.bpm;
  }
  // Through the analysis: a 174.2 track asked for in 70..140.
  const TBeatGrid g = Analyse(test::KickTrack({.seconds = 30, .bpm = 174.2, .firstBeatFrame = 300}), 264600, {70, 140});
  EXPECT_NEAR(g.BPM, 87.1, 0.01);
}

TEST(BeatGrid, ParsesRanges) {
  struct Case {
    const char* text;
    bool ok;
    double lo, hi;
  } cases[] = {
      {"70-140", true, 70, 140}, {"85-170", true, 85, 170}, {"100-200", true, 100, 200},
      {"auto", true, 0, 0},      {"87.5-180", true, 87.5, 180}, {"140-70", false, 0, 0},
      {"70-100", false, 0, 0},   {"", false, 0, 0},         {"70-140x", false, 0, 0},
      {"-70-140", false, 0, 0},  {"10-20", false, 0, 0},    {"200-500", false, 0, 0},
      {"nan-nan", false, 0, 0},
  };
  for (const Case& c : cases) {
    TBpmRange r{1, 2};
    EXPECT_EQ(ParseBpmRange(c.text, r), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.Lo, c.lo) << c.text;
      EXPECT_EQ(r.Hi, c.hi) << c.text;
    }
  }
}

}  // namespace
}  // namespace zonda
