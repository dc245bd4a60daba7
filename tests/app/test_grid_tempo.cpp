// The tempo the BPM dialog takes and shows on the beat grid: up to two
// decimals after "." or ",", within 30..300, and nothing else.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analysis/BeatGrid.h"
#include "app/GridTempo.h"

namespace zonda {
namespace {

TEST(GridTempo, TypedTempos) {
  const struct {
    const char* text;
    std::optional<double> bpm;
  } cases[] = {
      {"128", 128.0},       {"128.5", 128.5},   {"127,43", 127.43}, {" 99.99 ", 99.99},
      {"30", 30.0},         {"300", 300.0},     {"300.00", 300.0},  {"075.10", 75.1},
      {"29.99", {}},        {"300.01", {}},     {"127.435", {}},    {"128.", {}},
      {".5", {}},           {"", {}},           {"abc", {}},        {"12a", {}},
      {"-128", {}},         {"1e2", {}},        {"1000", {}},       {"128.5.1", {}},
      {"128 5", {}},        {"+128", {}},
  };
  for (const auto& c : cases) {
    const std::optional<double> v = ParseGridTempo(c.text);
    ASSERT_EQ(v.has_value(), c.bpm.has_value()) << "\"" << c.text << "\"";
    if (v) {
      EXPECT_NEAR(*v, *c.bpm, 1e-9) << c.text;
    }
  }
}

TEST(GridTempo, ShownWithTwoDecimals) {
  EXPECT_EQ(GridTempoText(128.0), "128.00");
  EXPECT_EQ(GridTempoText(127.4349), "127.43");
  EXPECT_EQ(GridTempoText(99.996), "100.00");
  // What is shown reads back as the same tempo.
  EXPECT_NEAR(*ParseGridTempo(GridTempoText(123.456)), 123.46, 1e-9);
}

TEST(GridTempo, EveryOfferedRangeReadsAndHoldsAnOctave) {
  ASSERT_FALSE(BpmRangeChoices().empty());
  EXPECT_STREQ(BpmRangeChoices()[0].Stored, "auto");
  for (const TBpmRangeChoice& c : BpmRangeChoices()) {
    TBpmRange range;
    ASSERT_TRUE(ParseBpmRange(c.Stored, range)) << c.Stored;
    if (!range.Auto()) {
      EXPECT_GE(range.Hi, 2.0 * range.Lo) << c.Stored;
    }
  }
}

}  // namespace
}  // namespace zonda
