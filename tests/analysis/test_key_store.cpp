// Keys beside the beat grids: store lines with and without a key, a file of
// the older format (no key fields) still read and written anew with keys, a
// grid edited or reanalysed keeping its song's key, a song whose grid is
// known analysed for its key alone, and the key as a deck plays it (key lock,
// pitch, shift) in both notations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/BeatGridStore.h"
#include "analysis/KeyDisplay.h"
#include "analysis/SongAnalysis.h"
#include "platform/ProgramDir.h"
#include "tests/support/KeySong.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

void WriteText(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TStoredGrid WithKey(double bpm, int key, double confidence) {
  TBeatGrid g;
  g.BPM = bpm;
  TStoredGrid s(g, false);
  s.KeyAnalysed = true;
  s.Key.Key = key;
  s.Key.Confidence = confidence;
  return s;
}

TEST(KeyStore, LinesCarryTheKeyOrItsAbsence) {
  struct Case {
    TStoredGrid stored;
    const char* field;  // the key as the line spells it
  };
  TBeatGrid plain;
  plain.BPM = 120.0;
  const Case cases[] = {{WithKey(120.0, 21, 0.71), "\tAm\t0.710\t"},
                        {WithKey(120.0, 6, 0.5), "\tF#\t0.500\t"},
                        {WithKey(120.0, 15, 0.9), "\tEbm\t0.900\t"},
                        {WithKey(0.0, kNoKey, 0.0), "\tnone\t0.000\t"},
                        {TStoredGrid(plain, true), "\t-\t0\t"}};
  for (const Case& c : cases) {
    const std::string line = TBeatGridStore::Encode("/m/a\tb.wav", 99, c.stored);
    EXPECT_NE(line.find(c.field), std::string::npos) << line;
    std::string file;
    int64_t size = 0;
    TStoredGrid back;
    ASSERT_TRUE(TBeatGridStore::Decode(line, file, size, back)) << line;
    EXPECT_EQ(file, "/m/a\tb.wav");
    EXPECT_EQ(back.KeyAnalysed, c.stored.KeyAnalysed) << line;
    EXPECT_EQ(back.Key.Key, c.stored.Key.Key) << line;
    EXPECT_NEAR(back.Key.Confidence, c.stored.Key.Confidence, 1e-3) << line;
    EXPECT_EQ(back.Edited, c.stored.Edited);
  }
  std::string file;
  int64_t size = 0;
  TStoredGrid g;
  for (const char* bad : {"12\t120\t0\t0.5\ta\t-\tH\t0.5\t/f", "12\t120\t0\t0.5\ta\t-\tAm\tx\t/f",
                          "12\t120\t0\t0.5\ta\t-\tAm\t1.5\t/f", "12\t120\t0\t0.5\ta\t-\tAm\t/f"}) {
    EXPECT_FALSE(TBeatGridStore::Decode(bad, file, size, g)) << bad;
  }
}

TEST(KeyStore, AnOlderFileReadsAndGridChangesKeepTheKey) {
  test::TempDir dir;
  const std::string song = dir.file("song.wav"), other = dir.file("other.wav");
  WriteText(song, "0123456789");
  WriteText(other, "abc");
  const std::string store = dir.file("beatgrids.txt");
  WriteText(store, "Zonda beat grids 1\n10\t128.000000\t100.000\t0.800\te\t-\t" + song + "\n3\t90.000000\t0.000\t0.500\ta\t-\t" +
                       other + "\n");
  {
    TBeatGridStore s(store);
    const auto found = s.Find(song);
    ASSERT_TRUE(found.has_value()) << "a file of the older format reads";
    EXPECT_DOUBLE_EQ(found->Grid.BPM, 128.0);
    EXPECT_TRUE(found->Edited);
    EXPECT_FALSE(found->KeyAnalysed);
    EXPECT_FALSE(s.PutKey(dir.file("unknown.wav"), {21, 0.8, 0.0})) << "no grid, no key";
    ASSERT_TRUE(s.PutKey(song, {21, 0.8, 0.0}));
  }
  EXPECT_EQ(ReadText(store).rfind("Zonda beat grids 2\n", 0), 0u) << ReadText(store);
  TBeatGridStore s(store);
  auto found = s.Find(song);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->KeyAnalysed);
  EXPECT_EQ(found->Key.Key, 21);
  EXPECT_DOUBLE_EQ(found->Grid.BPM, 128.0) << "the grid kept";
  ASSERT_TRUE(s.Find(other).has_value());
  EXPECT_FALSE(s.Find(other)->KeyAnalysed);

  // The DJ's grid, and a reanalysis (erased, then put back): the key stays.
  TBeatGrid edited;
  edited.BPM = 64.0;
  ASSERT_TRUE(s.Put(song, {edited, true}));
  EXPECT_EQ(s.Find(song)->Key.Key, 21);
  ASSERT_TRUE(s.Erase(song));
  EXPECT_FALSE(s.Find(song).has_value());
  ASSERT_TRUE(s.Put(song, {edited, false}));
  EXPECT_EQ(s.Find(song)->Key.Key, 21);
  // Another song in the same place (another size) is a new song: no key.
  WriteText(song, "a longer file now");
  ASSERT_TRUE(s.Put(song, {edited, false}));
  EXPECT_FALSE(s.Find(song)->KeyAnalysed);
}

TEST(KeyStore, ASongWithAStoredGridIsAnalysedForItsKeyAlone) {
  test::TempDir dir;
  // The program's store, in a folder of this test's own.
  const char* before = std::getenv("ZONDA_PROGRAM_DIR");
  const std::string was = before ? before : "";
  struct Restore {
    std::string value;
    ~Restore() {
      setenv("ZONDA_PROGRAM_DIR", value.c_str(), 1);
      ResetProgramDirForTests();
    }
  } restore{was};
  setenv("ZONDA_PROGRAM_DIR", dir.path().c_str(), 1);
  ResetProgramDirForTests();
  const std::string song = dir.file("song.wav");
  test::WriteDeckWav(song, test::KeySong({.key = 19, .seconds = 20.0}));  // G minor
  TBeatGrid marker;
  marker.BPM = 99.0;  // not the song's: a grid analysed again would change it
  TBeatGridStore& store = TBeatGridStore::Shared();
  ASSERT_TRUE(store.Put(song, {marker, false}));
  std::string error;
  const TStoredGrid first = AnalyseSong(song, {}, &error);
  EXPECT_EQ(error, "");
  EXPECT_DOUBLE_EQ(first.Grid.BPM, 99.0);
  ASSERT_TRUE(first.KeyAnalysed);
  EXPECT_EQ(KeyName(first.Key.Key), "Gm");
  ASSERT_TRUE(store.Save());
  TBeatGridStore reread(store.Path());
  ASSERT_TRUE(reread.Find(song).has_value());
  EXPECT_EQ(reread.Find(song)->Key.Key, 19);
  // Known now: answered from the store (a changed key there shows it).
  ASSERT_TRUE(store.PutKey(song, {2, 0.5, 0.0}));
  EXPECT_EQ(AnalyseSong(song).Key.Key, 2);
  const TStoredGrid missing = AnalyseSong(dir.file("missing.wav"), {}, &error);
  EXPECT_NE(error.find("missing.wav"), std::string::npos);
  EXPECT_FALSE(missing.KeyAnalysed);
}

TEST(KeyDisplay, TheKeyADeckPlays) {
  struct Case {
    int key;
    bool keyLock;
    double rate;
    int shift;
    const char* musical;
    const char* wheel;
  };
  const Case cases[] = {
      {21, true, 1.0, 0, "Am", "8A"},
      {21, true, 1.06, 0, "Am", "8A"},        // key lock: the pitch does not move the key
      {21, false, 1.0, 0, "Am", "8A"},
      {21, false, 1.06, 0, "Bbm", "3A"},      // +6 %: 1.01 semitones
      {21, false, 1.03, 0, "Bbm -49c", "3A -49c"},  // 0.51 semitones up: the next key, 49 cents flat
      {21, false, 1.0174, 0, "Am +30c", "8A +30c"},
      {21, false, 1.004, 0, "Am", "8A"},      // 7 cents: left out
      {0, false, 0.92, 0, "B -44c", "1B -44c"},  // -8 %: 1.44 semitones down
      {0, false, 0.0, 0, "C", "8B"},           // a stopped or odd rate counts as 1
      {0, true, 1.0, 2, "D", "10B"},           // a shift adds its semitones
      {21, false, 1.06, -1, "Am", "8A"},
      {23, true, 1.0, 12, "Bm", "10A"},
      {kNoKey, false, 1.06, 2, "", ""},
  };
  for (const Case& c : cases) {
    const TEffectiveKey k = EffectiveKey(c.key, c.keyLock, c.rate, c.shift);
    EXPECT_EQ(EffectiveKeyText(k, TKeyNotation::Musical), c.musical) << c.key << " " << c.rate << " " << c.shift;
    EXPECT_EQ(EffectiveKeyText(k, TKeyNotation::Wheel), c.wheel) << c.key << " " << c.rate << " " << c.shift;
  }
}

}  // namespace
}  // namespace zonda
