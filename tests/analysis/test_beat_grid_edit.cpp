// The corrections a DJ makes to a beat grid and the tap tempo: a scaled
// tempo keeps the beats it shares with the old one in place, a shifted grid
// keeps its first beat inside the first beat period, a typed tempo keeps the
// beat nearest the play position, and tapping starts a new count after a
// pause, a tap off the beat or a clock that ran backwards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analysis/BeatGridEdit.h"
#include "analysis/TapTempo.h"

namespace zonda {
namespace {

constexpr double kFramesPerMinute = 2646000.0;

// How far `frame` is from the grid's nearest beat, in beats (0..0.5).
double OffBeat(const TBeatGrid& grid, double frame) {
  const double phase = GridPhaseAt(grid, frame);
  return std::min(phase, 1.0 - phase);
}

TBeatGrid Constant(double bpm, double firstBeat) {
  TBeatGrid g;
  g.BPM = bpm;
  g.FirstBeatFrame = firstBeat;
  g.Confidence = 0.8;
  return g;
}

struct ScaleCase {
  int button;           // index into kGridScales
  double bpm;           // the tempo it gives from 120
  int sharedEvery;      // every n-th old beat is a beat of the new grid
};

TEST(ScaleGrid, TheNewTempoKeepsTheBeatsItSharesWithTheOld) {
  const ScaleCase cases[] = {{0, 240.0, 1}, {1, 60.0, 2}, {2, 80.0, 3}, {3, 180.0, 2}, {4, 90.0, 4}, {5, 160.0, 3}};
  for (double firstBeat : {1000.0, 20000.0}) {
    const TBeatGrid old = Constant(120.0, firstBeat);
    const double oldBeat = kFramesPerMinute / 120.0;
    for (const ScaleCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "x" << kGridScales[c.button] << " first beat " << firstBeat);
      const TBeatGrid g = ScaleGrid(old, kGridScales[c.button]);
      EXPECT_NEAR(g.BPM, c.bpm, 1e-9);
      EXPECT_DOUBLE_EQ(g.Confidence, old.Confidence);
      // The first beat stays within the new first period.
      EXPECT_GE(g.FirstBeatFrame, 0.0);
      EXPECT_LT(g.FirstBeatFrame, kFramesPerMinute / g.BPM);
      for (int k = 0; k < 8; ++k) {
        const double frame = firstBeat + k * c.sharedEvery * oldBeat;
        EXPECT_LT(OffBeat(g, frame), 1e-6) << "old beat " << k * c.sharedEvery;
      }
      // An old beat between the shared ones is not a beat of the slower grids.
      if (c.sharedEvery > 1) {
        EXPECT_GT(OffBeat(g, firstBeat + oldBeat), 0.1);
      }
    }
  }
}

TEST(ScaleGrid, SectionsScaleWithTheGridAndBadFactorsChangeNothing) {
  TBeatGrid g = Constant(120.0, 1000.0);
  g.Constant = false;
  g.Sections = {{0.0, 120.0, 1000.0}, {441000.0, 126.0, 441700.0}};
  const TBeatGrid half = ScaleGrid(g, 0.5);
  ASSERT_EQ(half.Sections.size(), 2u);
  EXPECT_DOUBLE_EQ(half.Sections[1].BPM, 63.0);
  EXPECT_DOUBLE_EQ(GridBPMAt(half, 500000.0), 63.0);
  EXPECT_LT(OffBeat(half, 441700.0), 1e-6) << "the second section's first beat stays";
  EXPECT_GE(half.Sections[1].FirstBeatFrame, 441000.0);

  for (double bad : {0.0, 0.2, 5.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    const TBeatGrid same = ScaleGrid(g, bad);
    EXPECT_DOUBLE_EQ(same.BPM, 120.0) << bad;
    EXPECT_DOUBLE_EQ(same.FirstBeatFrame, 1000.0) << bad;
  }
  EXPECT_EQ(ScaleGrid(TBeatGrid{}, 2.0).BPM, 0.0) << "an empty grid stays empty";
}

struct ShiftCase {
  double firstBeat;
  double beats;
  double expectedFirst;  // frames, within the first beat period
};

TEST(ShiftGrid, BeatsMoveByPartsOfABeatAndTheFirstWrapsIntoThePeriod) {
  // 120 BPM: 22050 frames a beat, a hundredth is 220.5 frames.
  const ShiftCase cases[] = {
      {1000.0, 0.01, 1220.5},
      {1000.0, -0.01, 779.5},
      {100.0, -0.01, 21929.5},   // earlier than frame 0: the beat a period later
      {22000.0, 0.01, 170.5},    // past the period: the beat a period earlier
      {5000.0, 1.0, 5000.0},     // a whole beat is the same grid
      {5000.0, -3.0, 5000.0},
      {0.0, 0.5, 11025.0},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstBeat << " by " << c.beats);
    const TBeatGrid g = ShiftGrid(Constant(120.0, c.firstBeat), c.beats);
    EXPECT_DOUBLE_EQ(g.BPM, 120.0);
    EXPECT_NEAR(g.FirstBeatFrame, c.expectedFirst, 1e-6);
  }
  // Later by a hundredth: an old beat lies 0.99 into the new grid's beat.
  const TBeatGrid later = ShiftGrid(Constant(120.0, 1000.0), 0.01);
  EXPECT_NEAR(GridPhaseAt(later, 1000.0 + 40 * 22050.0), 0.99, 1e-9);
  // Two nudges back and forth give the grid back.
  const TBeatGrid back = ShiftGrid(ShiftGrid(Constant(120.0, 100.0), -0.01), 0.01);
  EXPECT_NEAR(back.FirstBeatFrame, 100.0, 1e-6);
  EXPECT_EQ(ShiftGrid(TBeatGrid{}, 0.01).BPM, 0.0);
  EXPECT_DOUBLE_EQ(ShiftGrid(Constant(120.0, 1000.0), std::numeric_limits<double>::infinity()).FirstBeatFrame,
                   1000.0);
}

TEST(GridWithTempo, ATypedTempoKeepsTheBeatNearestThePosition) {
  const TBeatGrid old = Constant(120.0, 1000.0);
  // 10.3 beats in: the beat kept is beat 10 of the old grid.
  const double position = 1000.0 + 10.3 * 22050.0;
  const TBeatGrid g = GridWithTempo(old, 125.5, position);
  EXPECT_DOUBLE_EQ(g.BPM, 125.5);
  EXPECT_TRUE(g.Constant);
  EXPECT_LT(OffBeat(g, 1000.0 + 10 * 22050.0), 1e-9);
  EXPECT_GE(g.FirstBeatFrame, 0.0);
  EXPECT_LT(g.FirstBeatFrame, kFramesPerMinute / 125.5);
  // Without a grid the beats start at frame 0; without a tempo there is no grid.
  EXPECT_DOUBLE_EQ(GridWithTempo(TBeatGrid{}, 100.0, position).FirstBeatFrame, 0.0);
  EXPECT_EQ(GridWithTempo(old, 0.0, position).BPM, 0.0);
  EXPECT_EQ(GridWithTempo(old, std::numeric_limits<double>::quiet_NaN(), position).BPM, 0.0);
}

struct TapCase {
  const char* name;
  std::vector<double> seconds;
  size_t taps;  // counted at the end
  double bpm;   // 0: none yet
};

TEST(TapTempo, TheTempoOfTheLastTapsAndANewCountAfterAPauseOrAStumble) {
  std::vector<double> long120, change;
  for (int i = 0; i < 20; ++i) long120.push_back(i * 0.5);
  change = long120;
  for (int i = 1; i <= 16; ++i) change.push_back(9.5 + i * 0.48);  // the DJ follows a faster track
  const TapCase cases[] = {
      {"one tap", {3.0}, 1, 0.0},
      {"steady", {0.0, 0.5, 1.0, 1.5}, 4, 120.0},
      {"pause of 2.5 s", {0.0, 0.5, 1.0, 3.5, 4.0, 4.5}, 3, 120.0},
      {"a skipped beat", {0.0, 0.5, 1.0, 1.5, 2.5, 3.0, 3.5}, 3, 120.0},
      {"a double tap", {0.0, 0.5, 1.0, 1.5, 1.75, 2.25}, 2, 120.0},
      {"clock backwards", {10.0, 10.5, 10.4}, 1, 0.0},
      {"the same moment twice", {1.0, 1.0}, 1, 0.0},
      {"only the last 16 count", long120, TTapTempo::kKept, 120.0},
      {"a slow change is followed", change, TTapTempo::kKept, 125.0},
      {"a drifting hand averages", {0.0, 0.51, 0.99, 1.51, 1.99, 2.51, 2.99, 3.51}, 8, 120.0},
  };
  for (const TapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTapTempo tap;
    for (double s : c.seconds) tap.Tap(s);
    EXPECT_EQ(tap.Taps(), c.taps);
    EXPECT_NEAR(tap.BPM(), c.bpm, c.bpm > 0.0 ? 0.3 : 0.0);
  }
  TTapTempo tap;
  for (double s : {0.0, 0.5, 1.0}) tap.Tap(s);
  tap.Reset();
  EXPECT_EQ(tap.Taps(), 0u);
  EXPECT_EQ(tap.BPM(), 0.0);
}

}  // namespace
}  // namespace zonda
