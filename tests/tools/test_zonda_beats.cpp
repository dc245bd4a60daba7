// Beat analysis and sync through the installed tools: zonda-analyse's beat
// grid and chunk analysis on generated tracks, and zonda-engine's sync, bpm,
// slowbpm and report commands, with the rendered master's kick trains measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BeatTrack.h"
#include "tests/support/EngineSandbox.h"
#include "tests/support/KeySong.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

using Sandbox = test::EngineSandbox;

void WriteBeats(const Sandbox& box, const std::string& name, const test::BeatRecipe& r) {
  test::WriteDeckWav(box.file(name), test::KickTrack(r));
}

TEST(ZondaAnalyse, PerChunkPrintsTempoVotesAndNameOfEachFile) {
  Sandbox box;
  WriteBeats(box, "a.wav", {.seconds = 24.0, .bpm = 128.0, .firstBeatFrame = 500.0, .hatAmplitude = 0.1});
  WriteBeats(box, "b.wav", {.seconds = 18.0, .bpm = 141.0});
  WriteBeats(box, "slow.wav", {.seconds = 18.0, .bpm = 92.0});
  auto r = box.RunTool("zonda-analyse", "--per-chunk a.wav b.wav missing.wav");
  EXPECT_EQ(r.status, 1) << "a file that cannot be opened fails the run";
  EXPECT_EQ(r.out, "128\t4\ta.wav\n141\t3\tb.wav\n0\t0\tmissing.wav\n");
  EXPECT_NE(r.err.find("cannot open missing.wav"), std::string::npos) << r.err;
  r = box.RunTool("zonda-analyse", "--slow slow.wav");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "92\t3\tslow.wav\n");
  r = box.RunTool("zonda-analyse", "");
  EXPECT_EQ(r.status, 2);
}

struct GridLine {
  double bpm = -1, firstBeat = -1, confidence = -1;
  std::string file;
};

std::vector<GridLine> ParseGridLines(const std::string& out) {
  std::vector<GridLine> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    GridLine g;
    char name[256] = {};
    if (std::sscanf(line.c_str(), "%lf\t%lf\t%lf\t%255[^\n]", &g.bpm, &g.firstBeat, &g.confidence, name) == 4) g.file = name;
    lines.push_back(g);
  }
  return lines;
}

// Seconds from `t` to the nearest beat of a grid of `bpm` through `first`.
double BeatDistanceSeconds(double t, double first, double bpm) {
  const double beat = 60.0 / bpm;
  double d = std::fmod(t - first, beat);
  if (d < 0) d += beat;
  return std::min(d, beat - d);
}

// The beat grid of each file: tempo to two decimals, first beat in seconds,
// confidence and name; --range folds by octaves; a missing file prints
// zeros and fails the run; a silent one has no tempo.
TEST(ZondaAnalyse, PrintsTheBeatGridOfEachFile) {
  Sandbox box;
  struct Case {
    const char* file;
    test::BeatRecipe recipe;
    double want, want70to140, want100to200;
  } cases[] = {
      {"a.wav", {.seconds = 30, .bpm = 87.5, .firstBeatFrame = 12345, .hatAmplitude = 0.1, .noiseAmplitude = 0.03}, 87.5, 87.5, 175.0},
      {"b.wav", {.seconds = 30, .bpm = 123.45, .firstBeatFrame = 2000, .hatAmplitude = 0.15}, 123.45, 123.45, 123.45},
      {"c.wav", {.seconds = 30, .bpm = 174.2, .firstBeatFrame = 300, .hatAmplitude = 0.1}, 174.2, 87.1, 174.2},
      {"d.wav", {.seconds = 30, .bpm = 120, .kickAmplitude = 0.0}, 0.0, 0.0, 0.0},
      // A shuffle whose swung eighths sound louder than its beat: the grid stays on the beat.
      {"e.wav", {.seconds = 30, .bpm = 120, .firstBeatFrame = 3000, .kickAmplitude = 0.2, .hatAmplitude = 0.6,
                 .hatPosition = 2.0 / 3.0}, 120.0, 120.0, 120.0},
  };
  std::string files;
  for (const Case& c : cases) {
    WriteBeats(box, c.file, c.recipe);
    files += std::string(c.file) + " ";
  }
  for (const char* range : {"", "--range 70-140 ", "--range 100-200 "}) {
    SCOPED_TRACE(range);
    const auto r = box.RunTool("zonda-analyse", range + files + "missing.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zonda-analyse: cannot open missing.wav\n");
    const auto lines = ParseGridLines(r.out);
    ASSERT_EQ(lines.size(), std::size(cases) + 1) << r.out;
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      const double want = range[0] == 0 ? c.want : std::string(range).find("70-") != std::string::npos ? c.want70to140 : c.want100to200;
      EXPECT_EQ(lines[i].file, c.file);
      EXPECT_NEAR(lines[i].bpm, want, 0.015) << r.out;  // printed to two decimals
      if (want == 0.0) {
        EXPECT_EQ(lines[i].confidence, 0.0) << r.out;
        continue;
      }
      EXPECT_GT(lines[i].confidence, 0.4) << r.out;
      EXPECT_LE(BeatDistanceSeconds(c.recipe.firstBeatFrame / 44100.0, lines[i].firstBeat, want), 0.0105) << r.out;
    }
    EXPECT_EQ(lines.back().file, "missing.wav");
    EXPECT_EQ(lines.back().bpm, 0.0);
  }
  EXPECT_EQ(box.RunTool("zonda-analyse", "--range 70-100 a.wav").status, 2) << "less than an octave";
  EXPECT_EQ(box.RunTool("zonda-analyse", "--range a.wav").status, 2);
  EXPECT_EQ(box.RunTool("zonda-analyse", "--frobnicate a.wav").status, 2);
}

// Bar patterns with sixteenth-note hats, whose onsets repeat at every
// sixteenth, are read at their beat, not at five quarters or two thirds of it.
TEST(ZondaAnalyse, SixteenthHatPatternsAreReadAtTheirBeat) {
  Sandbox box;
  const test::BarPattern patterns[] = {
      {"kick once a bar", 170.0, {0.0}, {1.0, 3.0}, 4},
      {"funk", 105.0, {0.0, 0.75, 2.5}, {1.0, 3.0}, 4},
  };
  for (const test::BarPattern& p : patterns) test::WriteDeckWav(box.file(std::string(p.name) + ".wav"), test::PatternTrack(p, 30.0));
  const auto r = box.RunTool("zonda-analyse", "'kick once a bar.wav' funk.wav");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = ParseGridLines(r.out);
  ASSERT_EQ(lines.size(), std::size(patterns)) << r.out;
  for (size_t i = 0; i < std::size(patterns); ++i) {
    EXPECT_NEAR(lines[i].bpm, patterns[i].bpm, 0.015) << r.out;
    EXPECT_LE(BeatDistanceSeconds(1000.0 / 44100.0, lines[i].firstBeat, patterns[i].bpm), 0.0105) << r.out;
  }
}

// A steady tone has no pulse, also with the ripple a lossy codec adds.
TEST(ZondaAnalyse, ASteadyToneHasNoTempo) {
  ZONDA_REQUIRE_TOOLS("lame");
  Sandbox box;
  test::WriteTones(box.file("tone.wav"), 8.0, {{440.0, 0.5}});
  ASSERT_EQ(test::Run("lame --quiet -b 128 '" + box.file("tone.wav") + "' '" + box.file("tone.mp3") + "'"), 0);
  const auto r = box.RunTool("zonda-analyse", "tone.wav tone.mp3");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto lines = ParseGridLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  for (const GridLine& g : lines) {
    EXPECT_EQ(g.bpm, 0.0) << r.out;
    EXPECT_LT(g.confidence, 0.15) << r.out;
  }
}

// Reads the number after "key": in a one-line JSON object; NaN when absent.
double JsonNumber(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\": ");
  if (at == std::string::npos) return std::nan("");
  return std::strtod(line.c_str() + at + key.size() + 4, nullptr);
}

TEST(ZondaAnalyse, JsonHasOneObjectPerFileWithTheSectionsOfATempoChange) {
  Sandbox box;
  WriteBeats(box, "steady.wav", {.seconds = 30, .bpm = 128, .firstBeatFrame = 7000, .hatAmplitude = 0.1});
  auto change = test::KickTrack({.seconds = 60, .bpm = 120.0, .firstBeatFrame = 1000, .hatAmplitude = 0.1});
  const auto second = test::KickTrack({.seconds = 60, .bpm = 132.0, .firstBeatFrame = 5000, .hatAmplitude = 0.1});
  change.insert(change.end(), second.begin(), second.end());
  test::WriteDeckWav(box.file("change.wav"), change);
  const auto r = box.RunTool("zonda-analyse", "--json steady.wav change.wav missing.wav");
  EXPECT_EQ(r.status, 1);
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  EXPECT_NE(lines[0].find("\"file\": \"steady.wav\", \"opened\": true"), std::string::npos) << lines[0];
  EXPECT_NEAR(JsonNumber(lines[0], "bpm"), 128.0, 0.015);
  EXPECT_LE(BeatDistanceSeconds(7000 / 44100.0, JsonNumber(lines[0], "first_beat"), 128.0), 0.0105);
  EXPECT_GT(JsonNumber(lines[0], "confidence"), 0.4);
  EXPECT_NE(lines[0].find("\"constant\": true, \"sections\": []"), std::string::npos) << lines[0];

  EXPECT_NE(lines[1].find("\"constant\": false"), std::string::npos) << lines[1];
  const auto sections = lines[1].substr(lines[1].find("\"sections\": "));
  const auto second_section = sections.substr(sections.find("}, {"));
  EXPECT_NEAR(JsonNumber(sections, "bpm"), 120.0, 0.015) << lines[1];
  EXPECT_NEAR(JsonNumber(sections, "start"), 0.0, 1e-9) << lines[1];
  EXPECT_NEAR(JsonNumber(second_section, "bpm"), 132.0, 0.015) << lines[1];
  EXPECT_NEAR(JsonNumber(second_section, "start"), 60.0, 0.5) << lines[1];
  EXPECT_NEAR(JsonNumber(second_section, "first_beat"), 60.0 + 5000 / 44100.0, 0.0105) << lines[1];

  EXPECT_NE(lines[2].find("\"file\": \"missing.wav\", \"opened\": false, \"bpm\": 0.00"), std::string::npos) << lines[2];

  // A name with a quote and a backslash stays one valid JSON string.
  const auto odd = box.RunTool("zonda-analyse", "--json 'q\"u\\ote.wav'");
  EXPECT_EQ(odd.out.rfind("{\"file\": \"q\\\"u\\\\ote.wav\", \"opened\": false", 0), 0u) << odd.out;
}

// The key of generated songs through the tool: --key appends the key's name
// and confidence after the four grid columns, --json names them; a drum
// track has no key.
TEST(ZondaAnalyse, KeyColumnsAndJsonFieldsForSongsOfKnownKey) {
  Sandbox box;
  test::WriteDeckWav(box.file("am.wav"), test::KeySong({.key = 21, .seconds = 15, .bpm = 124, .drums = true}));
  test::WriteDeckWav(box.file("fsharp.wav"),
                     test::KeySong({.key = 6, .seconds = 15, .bpm = 110, .tuningCents = 30, .seed = 2}));
  WriteBeats(box, "drums.wav", {.seconds = 15, .bpm = 128, .hatAmplitude = 0.2, .snareAmplitude = 0.3});
  auto r = box.RunTool("zonda-analyse", "--key am.wav fsharp.wav drums.wav");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto grid = ParseGridLines(r.out);
  ASSERT_EQ(grid.size(), 3u) << r.out;
  const char* expected[3][2] = {{"am.wav", "Am"}, {"fsharp.wav", "F#"}, {"drums.wav", "-"}};
  for (size_t i = 0; i < 3; ++i) {
    // The grid columns as without --key, then the file name, key and confidence.
    char name[64] = {}, key[16] = {};
    double conf = -1;
    std::istringstream in(r.out);
    std::string line;
    for (size_t j = 0; j <= i; ++j) std::getline(in, line);
    ASSERT_EQ(std::sscanf(line.c_str(), "%*f\t%*f\t%*f\t%63[^\t]\t%15[^\t]\t%lf", name, key, &conf), 3) << line;
    EXPECT_STREQ(name, expected[i][0]);
    EXPECT_STREQ(key, expected[i][1]) << line;
    if (i < 2) EXPECT_GT(conf, 0.3) << line;
    else EXPECT_EQ(conf, 0.0) << line;
  }
  EXPECT_NEAR(grid[0].bpm, 124.0, 0.05) << r.out;
  // Without --key the lines are the grid's four columns.
  const auto plain = box.RunTool("zonda-analyse", "am.wav");
  EXPECT_EQ(plain.out.find("\tAm"), std::string::npos) << plain.out;

  r = box.RunTool("zonda-analyse", "--json fsharp.wav drums.wav");
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_NE(lines[0].find("\"key\": \"F#\", \"key_wheel\": \"2B\""), std::string::npos) << lines[0];
  EXPECT_GT(JsonNumber(lines[0], "key_confidence"), 0.3) << lines[0];
  EXPECT_NEAR(JsonNumber(lines[0], "tuning_cents"), 30.0, 6.0) << lines[0];
  EXPECT_NE(lines[1].find("\"key\": \"\", \"key_wheel\": \"\", \"key_confidence\": 0.00"), std::string::npos)
      << lines[1];
}

struct DeckReport {
  int bpm = -1, votes = -1;
  double chunkBpm = -1, phase = -1;
  double gridBpm = -1, gridFirst = -1;
  bool edited = false;
};
struct Report {
  DeckReport deck[2];
  int beatDiff = 999;
};

Report ParseBeatReport(const std::string& out) {
  Report r;
  const auto line = out.rfind(" report A ");
  if (line == std::string::npos) return r;
  for (int d = 0; d < 2; ++d) {
    const auto at = out.find(" bpm ", d == 0 ? line : out.find(" B missing ", line));
    if (at == std::string::npos) return r;
    DeckReport& x = r.deck[d];
    std::sscanf(out.c_str() + at, " bpm %d votes %d chunkbpm %lf phase %lf grid %lf first %lf", &x.bpm, &x.votes,
                &x.chunkBpm, &x.phase, &x.gridBpm, &x.gridFirst);
    const auto end = out.find(d == 0 ? " B missing " : " beatdiff ", at);
    x.edited = out.substr(at, end - at).find(" edited") != std::string::npos;
  }
  const auto diff = out.find(" beatdiff ", line);
  if (diff != std::string::npos) std::sscanf(out.c_str() + diff, " beatdiff %d", &r.beatDiff);
  return r;
}

// Deck A (124 BPM, kicks on the left) is synced to deck B (127.3 BPM, kicks
// on the right) while B plays; the master's two channels then carry the two
// kick trains, which must coincide within 1/32 beat for the next 20 s.
TEST(ZondaEngineBeats, SyncLinesUpTheKickTrainsAndReportShowsTheAnalysis) {
  Sandbox box;
  WriteBeats(box, "a.wav", {.seconds = 40.0, .bpm = 124.0, .firstBeatFrame = 3000.0, .channels = 1});
  WriteBeats(box, "b.wav", {.seconds = 40.0, .bpm = 127.3, .firstBeatFrame = 11000.0, .channels = 2});
  const auto r = box.Run("--offline --out mix.wav --master-only",
                         "at 0 load a a.wav\nat 0 load b b.wav\nat 0 play b\n"
                         "at 3 report\nat 3 sync a\nat 3.5 report\nat 25 end\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Report first = ParseBeatReport(r.out.substr(0, r.out.find('\n') + 1));
  EXPECT_EQ(first.deck[0].bpm, 124) << r.out;
  EXPECT_EQ(first.deck[1].bpm, 127) << r.out;
  EXPECT_NEAR(first.deck[1].chunkBpm, 127.3, 0.2) << r.out;
  EXPECT_EQ(first.beatDiff, 0) << "deck A stopped";
  const Report after = ParseBeatReport(r.out);
  EXPECT_LE(std::abs(after.beatDiff), 3) << r.out;

  const test::Wav w = test::ReadWav(box.file("mix.wav"));
  ASSERT_EQ(w.channels, 2);
  const auto a = test::KickOnsets(w.Channel(0, 0, 25));
  const auto b = test::KickOnsets(w.Channel(1, 0, 25));
  const double beat = test::BeatFramesOf(127.3);
  ASSERT_GT(a.size(), 40u);
  EXPECT_LT(test::WorstOnsetGapBeats(a, b, 4 * 44100, beat), 1.0 / 32);
}

TEST(ZondaEngineBeats, BpmLockAndSlowRangeCommands) {
  Sandbox box;
  WriteBeats(box, "s.wav", {.seconds = 24.0, .bpm = 96.0});
  const auto r = box.Run("--offline --tempo-source chunk",
                         "at 0 load a s.wav\nat 0 slowbpm a on\nat 0.5 report\n"
                         "at 1 bpm a 100 lock\nat 1.5 report\nat 2 end\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Report slow = ParseBeatReport(r.out.substr(0, r.out.find('\n') + 1));
  EXPECT_NEAR(slow.deck[0].chunkBpm, 96.0, 0.2) << r.out;
  const Report locked = ParseBeatReport(r.out);
  // The lock steers the fine scan to lags around 100 BPM (99..101).
  EXPECT_GE(locked.deck[0].chunkBpm, 98.9) << r.out;
  EXPECT_LE(locked.deck[0].chunkBpm, 101.1) << r.out;
  const auto bad = box.Run("--offline", "at 0 bpm a 74\n");
  EXPECT_NE(bad.err.find("script.txt:1: bpm: expected a BPM from 75 to 150"), std::string::npos) << bad.err;
}

// On the beat grids SYNC matches the tempo exactly: two fractional tempos a
// slider step cannot match stay together for three minutes, measured on the
// rendered kicks. With the sync held, deck A follows deck B's pitch change.
TEST(ZondaEngineBeats, GridSyncHoldsForMinutesAndHeldSyncFollowsTheLeader) {
  Sandbox box;
  WriteBeats(box, "a.wav", {.seconds = 200.0, .bpm = 123.45, .firstBeatFrame = 3000.0, .channels = 1});
  // 127.0733 needs a pitch of +2.935 % on A: half a slider step off either way.
  WriteBeats(box, "b.wav", {.seconds = 200.0, .bpm = 127.0733, .firstBeatFrame = 11000.0, .channels = 2});
  auto r = box.Run("--offline --out mix.wav --master-only",
                   "at 0 load a a.wav\nat 0 load b b.wav\nat 0 play b\n"
                   "at 3 sync a\nat 3.5 report\nat 183 report\nat 183 end\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Report after = ParseBeatReport(r.out);
  EXPECT_NEAR(after.deck[0].gridBpm, 123.45, 0.01) << r.out;
  EXPECT_NEAR(after.deck[1].gridBpm, 127.0733, 0.01) << r.out;
  test::Wav w = test::ReadWav(box.file("mix.wav"));
  const double beat = test::BeatFramesOf(127.0733);
  auto a = test::KickOnsets(w.Channel(0, 0, 183));
  auto b = test::KickOnsets(w.Channel(1, 0, 183));
  ASSERT_GT(a.size(), 350u);
  // The kicks' onsets are found to a few frames. Half a slider step
  // (0.005 %) drifts 0.019 beat in three minutes; a tempo 0.14 BPM off a beat a minute.
  const double early = test::WorstOnsetGapBeats(a, b, 4 * 44100, beat);
  const double late = test::WorstOnsetGapBeats(a, b, 150 * 44100, beat);
  std::printf("kick gap after sync: worst %.4f beat; in the last half-minute %.4f beat\n", early, late);
  EXPECT_LT(early, 1.0 / 64);
  EXPECT_LT(late, 1.0 / 100) << "the last half-minute";

  r = box.Run("--offline --out held.wav --master-only",
              "at 0 load a a.wav\nat 0 load b b.wav\nat 0 play b\n"
              "at 3 sync a hold\nat 20 pitch b 3.33\nat 60 pitch b -2\nat 90 end\n");
  ASSERT_EQ(r.status, 0) << r.err;
  w = test::ReadWav(box.file("held.wav"));
  a = test::KickOnsets(w.Channel(0, 0, 90));
  b = test::KickOnsets(w.Channel(1, 0, 90));
  EXPECT_LT(test::WorstOnsetGapBeats(a, b, 4 * 44100, beat), 1.0 / 32) << "deck A follows both pitch changes";

  // Without hold, deck A keeps its own tempo when B's pitch moves.
  r = box.Run("--offline --out free.wav --master-only",
              "at 0 load a a.wav\nat 0 load b b.wav\nat 0 play b\n"
              "at 3 sync a\nat 20 pitch b 3.33\nat 40 end\n");
  ASSERT_EQ(r.status, 0) << r.err;
  w = test::ReadWav(box.file("free.wav"));
  a = test::KickOnsets(w.Channel(0, 0, 40));
  b = test::KickOnsets(w.Channel(1, 0, 40));
  EXPECT_GT(test::WorstOnsetGapBeats(a, b, 30 * 44100, beat), 0.2);
}

// The grid commands: the multipliers keep the beats anchored, a nudge moves
// them, tap tempo and a typed tempo replace the tempo, and the DJ's grid is
// stored: the next run finds it without analysing.
TEST(ZondaEngineBeats, GridCommandsEditTheGridAndTheStoreKeepsIt) {
  Sandbox box;
  WriteBeats(box, "a.wav", {.seconds = 30.0, .bpm = 128.0, .firstBeatFrame = 4410.0});
  const auto r = box.Run("--offline",
                         "at 0 load a a.wav\nat 0.1 report\n"
                         "at 0.2 grid a x1/2\nat 0.3 report\nat 0.4 grid a x3/2\nat 0.5 report\n"
                         "at 0.6 grid a bpm 128\nat 0.7 grid a nudge -0.25\nat 0.8 report\n"
                         "at 1.0 grid a tap\nat 1.5 grid a tap\nat 2.0 grid a tap\nat 2.1 report\nat 3 end\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Report> reports;
  for (size_t at = 0; (at = r.out.find(" report A ", at)) != std::string::npos; ++at) {
    const size_t end = r.out.find('\n', at);
    reports.push_back(ParseBeatReport(r.out.substr(0, end + 1)));
  }
  ASSERT_EQ(reports.size(), 5u) << r.out;
  const double first = 0.1;  // seconds
  EXPECT_NEAR(reports[0].deck[0].gridBpm, 128.0, 0.01) << r.out;
  EXPECT_NEAR(reports[0].deck[0].gridFirst, first, 0.002) << r.out;
  EXPECT_FALSE(reports[0].deck[0].edited);
  EXPECT_NEAR(reports[1].deck[0].gridBpm, 64.0, 0.01);
  EXPECT_NEAR(reports[1].deck[0].gridFirst, first, 0.002) << "halving keeps the first beat";
  EXPECT_TRUE(reports[1].deck[0].edited);
  EXPECT_NEAR(reports[2].deck[0].gridBpm, 96.0, 0.01);
  EXPECT_NEAR(reports[3].deck[0].gridBpm, 128.0, 0.01);
  // A quarter beat earlier: the first beat wraps into the first beat period.
  EXPECT_NEAR(reports[3].deck[0].gridFirst, first + 0.75 * 60.0 / 128.0, 0.002) << r.out;
  EXPECT_NEAR(reports[4].deck[0].gridBpm, 120.0, 0.01) << "taps half a second apart";

  const auto again = box.Run("--offline", "at 0 load a a.wav\nat 0.1 report\nat 0.2 grid a reanalyse\nat 0.3 report\n");
  ASSERT_EQ(again.status, 0) << again.err;
  const Report stored = ParseBeatReport(again.out.substr(0, again.out.find('\n') + 1));
  EXPECT_NEAR(stored.deck[0].gridBpm, 120.0, 0.01) << again.out;
  EXPECT_TRUE(stored.deck[0].edited);
  const Report reanalysed = ParseBeatReport(again.out);
  EXPECT_NEAR(reanalysed.deck[0].gridBpm, 128.0, 0.01) << again.out;
  EXPECT_FALSE(reanalysed.deck[0].edited);

  // Per chunk: no grid is used or analysed.
  const auto chunk = box.Run("--offline --tempo-source chunk", "at 0 load b a.wav\nat 0.5 report\n");
  ASSERT_EQ(chunk.status, 0) << chunk.err;
  EXPECT_EQ(ParseBeatReport(chunk.out).deck[1].gridBpm, 0.0) << chunk.out;

  struct Bad {
    const char* line;
    const char* message;
  };
  for (const Bad& b : {Bad{"at 0 grid a x5\n", "grid: expected x2, x1/2"}, Bad{"at 0 grid a nudge 0.7\n", "grid: expected"},
                       Bad{"at 0 grid a bpm 20\n", "grid: expected a BPM"}, Bad{"at 0 bpmrange 70-100\n", "bpmrange: expected auto"},
                       Bad{"at 0 tempo fast\n", "tempo: expected grid or chunk"}}) {
    const auto bad = box.Run("--offline", b.line);
    EXPECT_EQ(bad.status, 2) << b.line;
    EXPECT_NE(bad.err.find(b.message), std::string::npos) << b.line << bad.err;
  }
}

}  // namespace
}  // namespace zonda
