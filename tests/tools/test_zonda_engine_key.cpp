// Key shift and key match through zonda-engine: a shifted deck's tone read by
// a Goertzel filter while the track still ends on time (the tempo kept), with
// either key lock engine and key lock on or off; the shift in the report;
// key match between generated songs of known keys; a clear message and no
// change without a key; script errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/EngineSandbox.h"
#include "tests/support/KeySong.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToneAnalysis.h"

namespace zonda {
namespace {

using test::EngineSandbox;
using test::ReadWav;
using test::Wav;

constexpr int kRate = 44100;

// The shift of each deck in the report lines, in order.
std::vector<std::pair<int, int>> ReportedShifts(const std::string& out) {
  std::vector<std::pair<int, int>> shifts;
  for (size_t at = out.find(" report "); at != std::string::npos; at = out.find(" report ", at + 1)) {
    const size_t a = out.find(" shift ", at), b = a == std::string::npos ? a : out.find(" shift ", a + 1);
    if (b == std::string::npos) break;
    shifts.emplace_back(std::atoi(out.c_str() + a + 7), std::atoi(out.c_str() + b + 7));
  }
  return shifts;
}

TEST(ZondaEngineKey, AShiftedDeckSoundsTransposedAtItsTempo) {
  EngineSandbox box;
  test::WriteTones(box.file("tone.wav"), 6, {{440.0, 0.5}});
  struct Case {
    const char* engine;
    bool keyLock;
    double pitchPercent;
  };
  for (const Case& c : {Case{"splice", false, 0}, Case{"rubberband", false, 4}, Case{"rubberband-r2", true, -4},
                        Case{"splice", true, 6}}) {
    SCOPED_TRACE(std::string(c.engine) + (c.keyLock ? " key lock" : "") + " pitch " + std::to_string(c.pitchPercent));
    const auto r = box.Run(std::string("--offline --out mix.wav --master-only --keylock-engine ") + c.engine,
                           std::string("at 0 load a tone.wav\nat 0 crossfader 0\nat 0 keylock a ") +
                               (c.keyLock ? "on" : "off") + "\nat 0 pitch a " + std::to_string(c.pitchPercent) +
                               "\nat 0 key a +2\nat 0 play a\nat 0.1 report\n"
                               "at 2 key a -1\nat 2.1 report\nat 3.5 key a 0\nat 3.6 report\nat 9 end\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto shifts = ReportedShifts(r.out);
    ASSERT_EQ(shifts.size(), 3u) << r.out;
    EXPECT_EQ(shifts[0], std::make_pair(2, 0));
    EXPECT_EQ(shifts[1], std::make_pair(-1, 0));
    EXPECT_EQ(shifts[2], std::make_pair(0, 0));
    const Wav w = ReadWav(box.file("mix.wav"));
    ASSERT_EQ(w.channels, 2);
    const double speed = 1.0 + c.pitchPercent / 100.0;
    const double base = 440.0 * (c.keyLock ? 1.0 : speed);
    struct Part {
      double from, to;
      int shift;
    };
    for (const Part& p : {Part{0.6, 1.9, 2}, Part{2.6, 3.4, -1}, Part{4.0, 4.9, 0}}) {
      const double expected = base * std::exp2(p.shift / 12.0);
      const double hz = test::PeakHz(w.Channel(0, p.from, p.to), expected * 0.96, expected * 1.04);
      std::printf("%s key lock %d pitch %+.0f %%, shift %+d: %.2f Hz, expected %.2f\n", c.engine, c.keyLock,
                  c.pitchPercent, p.shift, hz, expected);
      // Within 3.5 cents (R2's phase vocoder, on a pure tone with a time
      // ratio other than 1, reads up to 6 cents low: within 9).
      const double cents = std::string(c.engine) == "rubberband-r2" ? 9.0 : 3.5;
      EXPECT_NEAR(1200.0 * std::log2(hz / expected), 0.0, cents) << "shift " << p.shift << ": " << hz << " Hz";
    }
    // The track (6 s) ends after 6 / speed seconds whatever the shifts: the
    // last frame that sounds (the stop's fade and a splice's jump aside).
    int64_t last = -1;
    for (int64_t f = 0; f < w.frames(); ++f) {
      if (w.at(f, 0) != 0) last = f;
    }
    EXPECT_NEAR(double(last), 6.0 * kRate / speed, 441 + 3528 * 0.2 + 200) << "the tempo";
  }
}

TEST(ZondaEngineKey, KeyMatchShiftsTheFollowerToAKeyThatMixes) {
  EngineSandbox box;
  test::WriteDeckWav(box.file("c.wav"), test::KeySong({.key = 0, .seconds = 16.0}));   // C major
  test::WriteDeckWav(box.file("d.wav"), test::KeySong({.key = 2, .seconds = 16.0}));   // D major
  test::WriteDeckWav(box.file("am.wav"), test::KeySong({.key = 21, .seconds = 16.0})); // A minor
  test::WriteTones(box.file("silence.wav"), 4, {});
  // C against D: up 2 (D itself; G is 5 down). D against the shifted C (D):
  // nothing to do. A minor against D: up 2 to B minor, D's relative. Against
  // a track without a key: nothing changes.
  const auto r = box.Run("--offline",
                         "at 0 load a c.wav\nat 0 load b d.wav\n"
                         "at 1 key a match\nat 1 report\n"
                         "at 2 key b match\nat 2 report\n"
                         "at 3 load b am.wav\nat 3 key b match\nat 3 report\n"
                         "at 4 load b silence.wav\nat 4 key a match\nat 4 report\nat 5 end\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto shifts = ReportedShifts(r.out);
  ASSERT_EQ(shifts.size(), 4u) << r.out;
  EXPECT_EQ(shifts[0], std::make_pair(2, 0)) << "C up to D";
  EXPECT_EQ(shifts[1], std::make_pair(2, 0)) << "D already mixes with C + 2";
  EXPECT_EQ(shifts[2], std::make_pair(2, 2)) << "Am up to Bm, D's relative; the deck kept its shift across the load";
  EXPECT_EQ(shifts[3], std::make_pair(2, 2)) << "no key on deck B: no change";
  EXPECT_NE(r.err.find("deck A: key match: the key of deck B is not known, no shift"), std::string::npos) << r.err;
}

TEST(ZondaEngineKey, ScriptErrors) {
  EngineSandbox box;
  for (const char* line : {"at 0 key a 13", "at 0 key a +2.5", "at 0 key a fifth", "at 0 key c 1", "at 0 key a"}) {
    const auto r = box.Run("--offline", std::string(line) + "\n");
    EXPECT_NE(r.status, 0) << line;
    EXPECT_NE(r.err.find("script.txt:1:"), std::string::npos) << line << ": " << r.err;
  }
}

}  // namespace
}  // namespace zonda
