// Key shift: a deck transposed by whole semitones through either key lock
// engine keeps its tempo, with key lock on or off; shift 0 without key lock
// plays exactly as the plain renderer; the shifted audio path neither
// allocates nor locks; key match picks the nearest key that mixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/KeyDetector.h"
#include "analysis/KeyShift.h"
#include "engine/Interpolation.h"
#include "engine/KeyLockRubberBand.h"
#include "engine/SampleMath.h"
#include "tests/engine/RenderDeckFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"
#include "tests/support/ToneAnalysis.h"

namespace zonda {
namespace {

constexpr double kTwoPi = 2.0 * M_PI;

std::vector<int16_t> Tone(int32_t frames, double hz, double amplitude) {
  return test::MakeFrames(frames, [&](int32_t k, int16_t& l, int16_t& r) {
    l = r = static_cast<int16_t>(std::lround(amplitude * std::sin(kTwoPi * hz * k / 44100.0)));
  });
}

std::vector<double> Left(const std::vector<int16_t>& pcm, size_t first, size_t count) {
  std::vector<double> x(count);
  for (size_t k = 0; k < count; ++k) x[k] = pcm[2 * (first + k)];
  return x;
}

const char* Name(TKeyLockEngine e) {
  return e == TKeyLockEngine::Splice ? "splice" : (e == TKeyLockEngine::RubberBand ? "R3" : "R2");
}

struct ShiftCase {
  TKeyLockEngine engine;
  int shift;
  bool keyLock;
  double speed;
};

TEST(KeyShift, TransposesTheToneAndKeepsTheTempo) {
  // 440 Hz throughout; the tone heard is 440 x 2^(s/12), times the speed with
  // key lock off; the source is consumed at the speed whatever the shift.
  test::TRenderDeck t(Tone(44100 * 12, 440.0, 12000.0));
  TSoundSource& d = t.deck();
  const ShiftCase cases[] = {
      {TKeyLockEngine::Splice, 2, true, 1.0},        {TKeyLockEngine::RubberBand, 2, true, 1.0},
      {TKeyLockEngine::RubberBandR2, 2, true, 1.0},  {TKeyLockEngine::Splice, -12, true, 0.94},
      {TKeyLockEngine::RubberBand, -12, false, 1.06}, {TKeyLockEngine::RubberBandR2, 7, false, 0.94},
      {TKeyLockEngine::Splice, 7, false, 1.06},       {TKeyLockEngine::RubberBand, 7, true, 1.06},
      {TKeyLockEngine::RubberBandR2, -12, true, 1.0}, {TKeyLockEngine::Splice, 12, true, 1.0},
  };
  for (const ShiftCase& c : cases) {
    d.SetKeyLockEngine(c.engine);
    d.SetKeyLock(c.keyLock);
    d.SetKeyShift(c.shift);
    t.PlayAt(20000.0, c.speed);
    t.Render(22050);  // a Rubber Band voice takes over within 0.1 s
    const double from = d.Position.load();
    constexpr int32_t kMeasured = 88200;
    const auto out = t.Render(kMeasured);
    const double consumed = d.Position.load() - from;
    EXPECT_EQ(d.RenderedPath(), c.engine == TKeyLockEngine::Splice ? 1 : 2);

    const double expectedHz = 440.0 * std::exp2(c.shift / 12.0) * (c.keyLock ? 1.0 : c.speed);
    const double hz = test::PeakHz(Left(out, kMeasured - 65536, 65536), expectedHz * 0.96, expectedHz * 1.04);
    // The source consumed per output frame: exact for a voice; the splice's
    // read head is off by at most its next jump at the end of the measure.
    const double rate = std::exp2(c.shift / 12.0) * (c.keyLock ? 1.0 : c.speed);
    const double slack = c.engine == TKeyLockEngine::Splice ? std::fabs(c.speed - rate) * kSpliceInterval + 8.0 : 1e-6;
    // No gaps: every 2048 frames carry the tone.
    double quietest = 1e9;
    for (size_t k = 0; k + 2048 <= static_cast<size_t>(kMeasured); k += 2048)
      quietest = std::min(quietest, test::Rms(out, k, 2048, 0));
    std::printf("%s shift %+d key lock %d speed %.2f: %.2f Hz (expected %.2f), %.4f source frames a frame, "
                "quietest RMS %.0f\n",
                Name(c.engine), c.shift, c.keyLock, c.speed, hz, expectedHz, consumed / kMeasured, quietest);
    EXPECT_NEAR(hz, expectedHz, expectedHz * 0.002) << Name(c.engine) << " shift " << c.shift;
    EXPECT_NEAR(consumed, c.speed * kMeasured, slack) << Name(c.engine) << " shift " << c.shift;
    EXPECT_GT(quietest, 0.5 * 0.9 * 12000.0 / std::sqrt(2.0)) << Name(c.engine) << " shift " << c.shift;
  }
}

TEST(KeyShift, NoShiftWithoutKeyLockPlaysExactlyAsThePlainRenderer) {
  // A tone with a second, uneven one: every frame of the plain renderer's
  // output is the cubic interpolation of the source at the position, times
  // 0.9 (and the speed, below 1).
  const auto pcm = test::MakeFrames(44100 * 8, [](int32_t k, int16_t& l, int16_t& r) {
    l = static_cast<int16_t>(std::lround(9000.0 * std::sin(kTwoPi * 440.0 * k / 44100.0) +
                                         4000.0 * std::sin(kTwoPi * 1234.5 * k / 44100.0)));
    r = static_cast<int16_t>(-l / 3);
  });
  test::TRenderDeck t(pcm);
  TSoundSource& d = t.deck();
  d.SetKeyLockEngine(TKeyLockEngine::RubberBand);
  d.SetKeyLock(false);
  auto expectPlain = [&](double start, double speed, const char* when) {
    t.PlayAt(start, speed);
    const auto out = t.Render(44100);
    EXPECT_EQ(d.RenderedPath(), 0) << when;
    int wrong = 0;
    double p = start;
    // Below normal speed the plain renderer plays softer, by the speed (in 441ths).
    const double gain = 0.9 * RoundToInt(std::min(speed, 1.0) * kFadeLength) / kFadeLength;
    for (int32_t i = 0; i < 44100; ++i) {
      p += speed;
      const auto i0 = static_cast<int64_t>(std::floor(p));
      const double x = p - static_cast<double>(i0);
      for (int ch = 0; ch < 2; ++ch) {
        const double v = CubicHermite(t.Source(i0 - 1, ch), t.Source(i0, ch), t.Source(i0 + 1, ch),
                                      t.Source(i0 + 2, ch), x);
        if (out[2 * static_cast<size_t>(i) + ch] != RoundToSample(v * gain)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << when;
  };
  expectPlain(10000.25, 1.037, "never shifted");
  // Shifted through Rubber Band and back: plain again, sample for sample.
  d.SetKeyShift(3);
  t.PlayAt(10000.0, 1.037);
  t.Render(44100);
  EXPECT_EQ(d.RenderedPath(), 2);
  d.SetKeyShift(0);
  t.Render(4096);  // the crossfade back
  expectPlain(100000.5, 0.96, "shifted and back");
  EXPECT_EQ(d.GetKeyShift(), 0);
  d.SetKeyShift(40);
  EXPECT_EQ(d.GetKeyShift(), 12);
  d.SetKeyShift(-13);
  EXPECT_EQ(d.GetKeyShift(), -12);
}

TEST(KeyShift, TheShiftedAudioPathNeitherAllocatesNorLocks) {
  const auto tone = Tone(600000, 523.0, 12000.0);
  test::TRenderDeck t(tone);
  TSoundSource& d = t.deck();
  d.SetKeyLockEngine(TKeyLockEngine::RubberBandR2);
  d.SetKeyLockEngine(TKeyLockEngine::RubberBand);
  d.SetKeyLock(false);
  t.PlayAt(1000.0, 1.04);
  std::vector<int16_t> out(256 * 2);
  auto blocks = [&](int n) {
    int allocations = 0;
    const int locks = test::CountLocks([&] {
      allocations = test::CountAllocations([&] {
        for (int b = 0; b < n; ++b) d.RenderBlock(out.data(), 256 * 4);
      });
    });
    if (allocations + locks != 0) std::printf("allocations %d, locks %d\n", allocations, locks);
    return allocations + locks;
  };
  d.SetKeyShift(2);
  EXPECT_EQ(blocks(200), 0) << "shift with key lock off: warm-up and take-over";
  EXPECT_EQ(d.RenderedPath(), 2);
  d.Speed.store(0.95);
  EXPECT_EQ(blocks(60), 0) << "speed change with key lock off (the pitch scale follows)";
  d.SetKeyShift(-12);
  EXPECT_EQ(blocks(60), 0) << "an octave down";
  d.SetKeyShift(12);
  EXPECT_EQ(blocks(60), 0) << "an octave up";
  d.KeyLockEngine.store(static_cast<int32_t>(TKeyLockEngine::RubberBandR2));
  d.SetKeyShift(7);
  EXPECT_EQ(blocks(100), 0) << "R2, a fifth up";
  d.SetKeyLock(true);
  d.SetKeyShift(-5);
  EXPECT_EQ(blocks(60), 0) << "R2 with key lock";
  d.KeyLockEngine.store(static_cast<int32_t>(TKeyLockEngine::Splice));
  EXPECT_EQ(blocks(60), 0) << "splice";
  d.SetKeyShift(0);
  d.SetKeyLock(false);
  EXPECT_EQ(blocks(30), 0) << "back to plain";
}

TEST(KeyMatch, ShiftsTheFollowerByTheFewestSemitones) {
  struct Case {
    const char* leader;
    const char* follower;
    int shift;
  };
  const Case cases[] = {
      {"C", "C", 0},   {"C", "G", 0},    {"C", "F", 0},    {"C", "Am", 0},  // already mix
      {"C", "Db", -1},                                                     // down to C
      {"C", "D", -2},                                                      // C -2, F +3, G +5
      {"C", "Eb", 2},                                                      // F +2, C -3, G +4
      {"C", "E", 1},                                                       // up to F
      {"C", "B", 1},                                                       // up to C
      {"C", "A", -2},                                                      // down to G
      {"C", "F#", -1},                                                     // F or G: a tie goes down
      {"C", "F#m", 3},                                                     // only Am mixes
      {"C", "Em", 5},  {"C", "Ebm", -6},                                   // a tritone: down
      {"Am", "F", -5},                                                     // to C
      {"Am", "Bbm", -1}, {"Am", "C#m", 1}, {"Am", "Gm", 2}, {"Am", "Fm", -1},
      {"8A", "3B", -1},                                                    // the wheel names: Am, Db -> C
  };
  for (const Case& c : cases) {
    const auto s = KeyMatchShift(ParseKey(c.leader), ParseKey(c.follower));
    ASSERT_TRUE(s.has_value()) << c.leader << " " << c.follower;
    EXPECT_EQ(*s, c.shift) << c.leader << " <- " << c.follower;
  }
  // The same key moved by semitones, mode kept (independent of the code under test).
  auto transpose = [](int key, int s) { return key / 12 * 12 + ((key % 12 + s) % 12 + 12) % 12; };
  // The rule, checked on every pair: the shift mixes, and no smaller one does
  // (nor the same size upward when it chose down).
  for (int leader = 0; leader < 24; ++leader) {
    for (int follower = 0; follower < 24; ++follower) {
      const auto s = KeyMatchShift(leader, follower);
      ASSERT_TRUE(s.has_value());
      EXPECT_TRUE(KeysMix(leader, transpose(follower, *s))) << leader << " " << follower;
      for (int smaller = -std::abs(*s) + 1; smaller < std::abs(*s); ++smaller)
        EXPECT_FALSE(KeysMix(leader, transpose(follower, smaller))) << leader << " " << follower;
      if (*s > 0) {
        EXPECT_FALSE(KeysMix(leader, transpose(follower, -*s))) << "a tie goes down";
      }
    }
  }
  EXPECT_FALSE(KeyMatchShift(kNoKey, 3).has_value());
  EXPECT_FALSE(KeyMatchShift(3, kNoKey).has_value());
}

TEST(KeyMatch, ShiftTexts) {
  EXPECT_STREQ(KeyShiftText(2), "+2");
  EXPECT_STREQ(KeyShiftText(-12), "-12");
  EXPECT_STREQ(KeyShiftText(0), "");
  EXPECT_STREQ(KeyShiftText(13), "");
}

}  // namespace
}  // namespace zonda
