// The key of whole tracks: generated songs of known key (pads, bass and a
// melody, with and without drums, tuned off 440 Hz), drums and noise without
// a key, the names in both notations and how keys mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/KeyDetector.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BeatTrack.h"
#include "tests/support/KeySong.h"

namespace zonda {
namespace {

TMusicalKey KeyOf(const std::vector<int16_t>& pcm, int64_t piece = 1 << 20) {
  TKeyAnalyser a(static_cast<int64_t>(pcm.size() / 2));
  const int64_t frames = static_cast<int64_t>(pcm.size() / 2);
  for (int64_t at = 0; at < frames; at += piece) a.Feed(pcm.data() + 2 * at, std::min(piece, frames - at));
  return a.Result();
}

TEST(KeyNames, BothNotationsForEveryKey) {
  struct Case {
    int key;
    const char* name;
    const char* wheel;
  };
  const Case cases[] = {
      {0, "C", "8B"},     {1, "Db", "3B"},    {2, "D", "10B"},    {3, "Eb", "5B"},   {4, "E", "12B"},
      {5, "F", "7B"},     {6, "F#", "2B"},    {7, "G", "9B"},     {8, "Ab", "4B"},   {9, "A", "11B"},
      {10, "Bb", "6B"},   {11, "B", "1B"},    {12, "Cm", "5A"},   {13, "C#m", "12A"}, {14, "Dm", "7A"},
      {15, "Ebm", "2A"},  {16, "Em", "9A"},   {17, "Fm", "4A"},   {18, "F#m", "11A"}, {19, "Gm", "6A"},
      {20, "G#m", "1A"},  {21, "Am", "8A"},   {22, "Bbm", "3A"},  {23, "Bm", "10A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyName(c.key), c.name) << c.key;
    EXPECT_EQ(KeyWheelName(c.key), c.wheel) << c.key;
    EXPECT_EQ(ParseKey(c.name), c.key) << c.name;
    EXPECT_EQ(ParseKey(c.wheel), c.key) << c.wheel;
  }
  EXPECT_EQ(ParseKey("D#m"), 15);
  EXPECT_EQ(ParseKey("Gb"), 6);
  EXPECT_EQ(ParseKey("Cb"), 11);
  for (const char* bad : {"", "H", "Cmm", "13A", "0B", "8C", "8", "c", "C##"}) EXPECT_EQ(ParseKey(bad), kNoKey) << bad;
  for (int bad : {kNoKey, 24, -5}) {
    EXPECT_EQ(KeyName(bad), "");
    EXPECT_EQ(KeyWheelName(bad), "");
  }
}

TEST(KeyNames, NeighboursOnTheWheelMix) {
  struct Case {
    const char* a;
    const char* b;
    TKeyRelation relation;
    double score;  // b estimated, a true
  };
  const Case cases[] = {
      {"C", "C", TKeyRelation::Same, 1.0},        {"C", "G", TKeyRelation::FifthUp, 0.5},
      {"C", "F", TKeyRelation::FifthDown, 0.0},   {"C", "Am", TKeyRelation::Relative, 0.3},
      {"Am", "C", TKeyRelation::Relative, 0.3},   {"C", "Cm", TKeyRelation::Parallel, 0.2},
      {"Am", "Em", TKeyRelation::FifthUp, 0.5},   {"B", "F#", TKeyRelation::FifthUp, 0.5},
      {"F#m", "A", TKeyRelation::Relative, 0.3},  {"C", "D", TKeyRelation::None, 0.0},
      {"C", "Em", TKeyRelation::None, 0.0},       {"Ebm", "Bbm", TKeyRelation::FifthUp, 0.5},
  };
  for (const Case& c : cases) {
    const int a = ParseKey(c.a), b = ParseKey(c.b);
    EXPECT_EQ(KeyRelation(a, b), c.relation) << c.a << " " << c.b;
    EXPECT_DOUBLE_EQ(KeyScore(b, a), c.score) << c.a << " " << c.b;
    const bool mix = c.relation != TKeyRelation::None && c.relation != TKeyRelation::Parallel;
    EXPECT_EQ(KeysMix(a, b), mix) << c.a << " " << c.b;
    EXPECT_EQ(KeysMix(b, a), mix) << c.a << " " << c.b;
    // The order of a sort by key compatibility: same, relative, fifths, the rest.
    const int rank = c.relation == TKeyRelation::Same       ? 0
                     : c.relation == TKeyRelation::Relative ? 1
                     : mix                                  ? 2
                                                            : 3;
    EXPECT_EQ(KeyMixRank(a, b), rank) << c.a << " " << c.b;
  }
  EXPECT_EQ(KeyMixRank(kNoKey, 0), 3);
  EXPECT_EQ(KeyMixRank(0, kNoKey), 3);
  EXPECT_EQ(KeyMixRank(kNoKey, kNoKey), 3);
  // Wheel neighbours are exactly the keys that mix.
  for (int a = 0; a < 24; ++a) {
    for (int b = 0; b < 24; ++b) {
      const std::string wa = KeyWheelName(a), wb = KeyWheelName(b);
      const int na = std::stoi(wa), nb = std::stoi(wb);
      const bool sameLetter = wa.back() == wb.back();
      const int step = (nb - na + 12) % 12;
      const bool neighbours = (na == nb) || (sameLetter && (step == 1 || step == 11));
      EXPECT_EQ(KeysMix(a, b), neighbours) << wa << " " << wb;
    }
  }
  EXPECT_EQ(KeyRelation(kNoKey, 0), TKeyRelation::None);
  EXPECT_DOUBLE_EQ(KeyScore(kNoKey, kNoKey), 1.0);
  EXPECT_DOUBLE_EQ(KeyScore(0, kNoKey), 0.0);
  EXPECT_DOUBLE_EQ(KeyScore(kNoKey, 0), 0.0);
}

struct SongCase {
  bool drums;
  double cents;
  bool harmonicMinor;
  int allowedMisses;  // keys that may come out as a neighbour (a fifth, relative)
};

class KeyOfGeneratedSongs : public ::testing::TestWithParam<SongCase> {};

TEST_P(KeyOfGeneratedSongs, EveryKey) {
  const SongCase c = GetParam();
  int songs = 0, misses = 0;
  double score = 0.0;
  for (int key = 0; key < 24; ++key) {
    if (c.harmonicMinor && key < 12) continue;
    const auto pcm = test::KeySong({.key = key,
                                    .seconds = 12.0,
                                    .bpm = 100.0 + 3.0 * key,
                                    .tuningCents = c.cents,
                                    .drums = c.drums,
                                    .harmonicMinor = c.harmonicMinor,
                                    .seed = static_cast<uint32_t>(key + 101)});
    const TMusicalKey k = KeyOf(pcm);
    ++songs;
    score += KeyScore(k.Key, key);
    EXPECT_NEAR(k.TuningCents, c.cents, 6.0) << KeyName(key);
    if (k.Key == key) {
      EXPECT_GT(k.Confidence, 0.3) << KeyName(key);
      continue;
    }
    ++misses;
    // A miss still shares all notes but one with the key: at most a step apart on the wheel.
    ASSERT_NE(k.Key, kNoKey) << KeyName(key);
    const int step = (std::stoi(KeyWheelName(k.Key)) - std::stoi(KeyWheelName(key)) + 12) % 12;
    EXPECT_TRUE(step <= 1 || step == 11) << KeyName(key) << " read as " << KeyName(k.Key);
  }
  EXPECT_LE(misses, c.allowedMisses);
  EXPECT_GE(score / songs, 0.95);
}

INSTANTIATE_TEST_SUITE_P(Songs, KeyOfGeneratedSongs,
                         ::testing::Values(SongCase{false, 0.0, false, 0}, SongCase{true, 0.0, false, 0},
                                           SongCase{true, 30.0, false, 0}, SongCase{false, -30.0, false, 0},
                                           SongCase{true, 0.0, true, 1}),
                         [](const auto& info) {
                           const SongCase& c = info.param;
                           std::string name = c.drums ? "Drums" : "NoDrums";
                           if (c.cents > 0) name += "Plus30Cents";
                           if (c.cents < 0) name += "Minus30Cents";
                           if (c.harmonicMinor) name += "HarmonicMinor";
                           return name;
                         });

TEST(KeyDetector, DrumsNoiseAndSilenceHaveNoKey) {
  struct Case {
    const char* what;
    std::vector<int16_t> pcm;
  };
  std::vector<int16_t> noise(44100 * 2 * 20);
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0.0, 3000.0);
  for (int16_t& v : noise) v = static_cast<int16_t>(std::clamp(gauss(random), -32768.0, 32767.0));
  const Case cases[] = {
      {"kick", test::KickTrack({.seconds = 20, .bpm = 128})},
      {"kick, hats, snare",
       test::KickTrack({.seconds = 20, .bpm = 124, .hatAmplitude = 0.2, .snareAmplitude = 0.4})},
      {"half time with noise",
       test::KickTrack({.seconds = 20, .bpm = 90, .hatAmplitude = 0.1, .noiseAmplitude = 0.05, .halfTime = true,
                        .snareAmplitude = 0.3})},
      {"white noise", noise},
      {"silence", std::vector<int16_t>(44100 * 2 * 10, 0)},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    const TMusicalKey k = KeyOf(c.pcm);
    EXPECT_EQ(k.Key, kNoKey) << c.what << ": " << KeyName(k.Key);
    EXPECT_EQ(k.Confidence, 0.0) << c.what;
  }
}

TEST(KeyDetector, QuietSongKeepsItsKey) {
  // A song 30 dB below full scale: the key does not depend on the level.
  const auto pcm = test::KeySong({.key = 17, .drums = false, .seed = 3, .level = 0.03});
  EXPECT_EQ(KeyName(KeyOf(pcm).Key), "Fm");
}

TEST(KeyDetector, LoudChordDoesNotOutweighTheSong) {
  // Three seconds of a G minor chord near full scale, then 16 s of a C major
  // song at a tenth and at a third of its level: every moment counts alike,
  // so the song's key wins however much louder the chord is.
  for (const double level : {0.1, 0.3}) {
    std::vector<int16_t> pcm;
    constexpr double kNotes[] = {43, 55, 58, 62};  // G2 G3 Bb3 D4
    for (int i = 0; i < 3 * 44100; ++i) {
      double v = 0.0;
      for (const double m : kNotes) {
        const double hz = 440.0 * std::exp2((m - 69.0) / 12.0);
        v += 0.18 * std::sin(2.0 * std::numbers::pi * hz * i / 44100.0);
      }
      const auto sample = static_cast<int16_t>(std::lround(v * 32767.0));
      pcm.insert(pcm.end(), {sample, sample});
    }
    for (const int16_t s : test::KeySong({.key = 0, .seconds = 16.0}))
      pcm.push_back(static_cast<int16_t>(std::lround(s * level)));
    EXPECT_EQ(KeyName(KeyOf(pcm).Key), "C") << level;
  }
}

TEST(KeyDetector, PieceSizesGiveTheSameResult) {
  const auto pcm = test::KeySong({.key = 15, .seconds = 12, .tuningCents = 30.0, .drums = true, .seed = 9});
  const TMusicalKey whole = KeyOf(pcm, static_cast<int64_t>(pcm.size()));
  EXPECT_EQ(KeyName(whole.Key), "Ebm");
  for (int64_t piece : {1, 3, 255, 4096, 44100, 264600}) {
    const TMusicalKey k = KeyOf(pcm, piece);
    EXPECT_EQ(k.Key, whole.Key) << piece;
    EXPECT_EQ(k.Confidence, whole.Confidence) << piece;
    EXPECT_EQ(k.TuningCents, whole.TuningCents) << piece;
  }
}

TEST(KeyDetector, FeedingAllocatesNothingAndResetForgets) {
  const auto song = test::KeySong({.key = 2, .seconds = 10, .seed = 4});
  TKeyAnalyser a(static_cast<int64_t>(song.size() / 2));
  const int calls = test::CountAllocations([&] {
    for (size_t at = 0; at < song.size(); at += 2 * 4410) {
      a.Feed(song.data() + at, static_cast<int64_t>(std::min<size_t>(4410, (song.size() - at) / 2)));
    }
    (void)a.Result();
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(a.Frames(), static_cast<int64_t>(song.size() / 2));
  EXPECT_EQ(KeyName(a.Result().Key), "D");
  a.Reset();
  EXPECT_EQ(a.Frames(), 0);
  EXPECT_EQ(a.Result().Key, kNoKey);
  const auto other = test::KeySong({.key = 23, .seconds = 10, .seed = 5});
  a.Feed(other.data(), static_cast<int64_t>(other.size() / 2));
  EXPECT_EQ(KeyName(a.Result().Key), "Bm");
}

}  // namespace
}  // namespace zonda
