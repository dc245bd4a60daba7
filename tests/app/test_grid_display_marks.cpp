// Where a beat grid's beats fall on a beat display: a frame's column among
// the points the deck fills (200 a second, centred on the position), the bar
// starts of each tempo section, and the beats outside the track left out.
#include <gtest/gtest.h>

#include <vector>

#include "app/GridDisplayMarks.h"

namespace zonda {
namespace {

TBeatGrid Constant(double bpm, double firstBeat) {
  TBeatGrid g;
  g.BPM = bpm;
  g.FirstBeatFrame = firstBeat;
  return g;
}

struct MarksCase {
  const char* name;
  TBeatGrid grid;
  double lastFrame;
  std::vector<int32_t> columns;
  std::vector<int32_t> barStarts;
};

// 600 points around one second: the first point shown is -100, so frame f
// is at column floor((f / 220.5 + 100) / 2), the position at column 150.
TEST(GridDisplayMarks, ColumnsAndBarStartsOfConstantAndSectionedGrids) {
  TBeatGrid sectioned;
  sectioned.BPM = 120.0;
  sectioned.FirstBeatFrame = 1000.0;
  sectioned.Constant = false;
  sectioned.Sections = {{0.0, 120.0, 1000.0}, {50000.0, 100.0, 50000.0}};
  const MarksCase cases[] = {
      {"120 BPM from frame 1000", Constant(120.0, 1000.0), 0.0, {52, 102, 152, 202, 252}, {52, 252}},
      {"the track ends at frame 60000", Constant(120.0, 1000.0), 60000.0, {52, 102, 152}, {52}},
      {"100 BPM from frame 50000", sectioned, 0.0, {52, 102, 152, 163, 223, 283}, {52, 163}},
      {"no tempo", {}, 0.0, {}, {}},
  };
  for (const MarksCase& c : cases) {
    std::vector<int32_t> columns, barStarts;
    for (const TGridMark& m : GridDisplayMarks(c.grid, 44100.0, 600, c.lastFrame)) {
      columns.push_back(m.Column);
      if (m.BarStart) barStarts.push_back(m.Column);
    }
    EXPECT_EQ(columns, c.columns) << c.name;
    EXPECT_EQ(barStarts, c.barStarts) << c.name;
  }
}

TEST(GridDisplayMarks, TheBeatsFollowThePosition) {
  const TBeatGrid grid = Constant(120.0, 0.0);
  // A beat exactly under the position sits in the middle column.
  for (double beat : {10.0, 11.0, 250.0}) {
    const double frame = beat * 22050.0;
    bool found = false;
    for (const TGridMark& m : GridDisplayMarks(grid, frame, 600, 0.0)) {
      found |= m.Column == 150;
      EXPECT_EQ((m.Column - 150) % 50, 0) << "half a second apart: 50 columns";
    }
    EXPECT_TRUE(found) << beat;
  }
}

}  // namespace
}  // namespace zonda
