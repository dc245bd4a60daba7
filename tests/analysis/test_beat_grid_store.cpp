// The beat grid store: lines that survive any file name, a file replaced by
// another of another size analysed again, damaged lines skipped, a file that
// is not ours set aside instead of overwritten, and a failed write reported
// with the entry kept for the next write. A file job analyses a track chunk
// by chunk; files that do not open give no grid and an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/BeatGridStore.h"
#include "analysis/FileGridAnalysis.h"
#include "tests/support/BeatTrack.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

void WriteText(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BeatGridStore, LinesRoundTripAnyNameAndTheSections) {
  TBeatGrid changing;
  changing.BPM = 120.0;
  changing.FirstBeatFrame = 5000.25;
  changing.Confidence = 0.8;
  changing.Constant = false;
  changing.Sections = {{0.0, 120.0, 5000.25}, {2646000.0, 132.5, 2650000.0}};
  TBeatGrid steady;
  steady.BPM = 127.456789;
  steady.FirstBeatFrame = 12.5;
  for (const std::string name : {"/m/plain.mp3", "/m/tab\there.mp3", "/m/line\nbreak\\x.wav", "/m/ünï çødé.flac"}) {
    for (const TStoredGrid& g : {TStoredGrid{changing, false}, TStoredGrid{steady, true}, TStoredGrid{}}) {
      const std::string line = TBeatGridStore::Encode(name, 1234, g);
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
      std::string file;
      int64_t size = 0;
      TStoredGrid back;
      ASSERT_TRUE(TBeatGridStore::Decode(line, file, size, back)) << line;
      EXPECT_EQ(file, name);
      EXPECT_EQ(size, 1234);
      EXPECT_NEAR(back.Grid.BPM, g.Grid.BPM, 1e-6);
      EXPECT_NEAR(back.Grid.FirstBeatFrame, g.Grid.FirstBeatFrame, 1e-3);
      EXPECT_EQ(back.Edited, g.Edited);
      EXPECT_EQ(back.Grid.Constant, g.Grid.Constant);
      ASSERT_EQ(back.Grid.Sections.size(), g.Grid.Sections.size());
      if (!g.Grid.Sections.empty()) {
        EXPECT_NEAR(back.Grid.Sections[1].BPM, 132.5, 1e-6);
      }
    }
  }
  std::string file;
  int64_t size = 0;
  TStoredGrid g;
  for (const char* bad : {"", "12\t120\t0\t0.5\ta\t-", "x\t120\t0\t0.5\ta\t-\t/f", "12\tnan\t0\t0.5\ta\t-\t/f",
                          "12\t-5\t0\t0.5\ta\t-\t/f", "12\t120\t0\t0.5\tq\t-\t/f", "12\t120\t0\t0.5\ta\t1:2\t/f",
                          "12\t120\t0\t0.5\ta\t-\t"}) {
    EXPECT_FALSE(TBeatGridStore::Decode(bad, file, size, g)) << bad;
  }
}

TEST(BeatGridStore, FindsByPathAndSizeSkipsDamageAndSetsForeignFilesAside) {
  test::TempDir dir;
  const std::string song = dir.file("song.wav"), other = dir.file("other.wav");
  WriteText(song, "0123456789");
  WriteText(other, "abc");
  TBeatGrid grid;
  grid.BPM = 128.0;
  grid.FirstBeatFrame = 100.0;
  {
    TBeatGridStore store(dir.file("beatgrids.txt"));
    EXPECT_FALSE(store.Find(song).has_value());
    ASSERT_TRUE(store.Put(song, {grid, true}));
    ASSERT_TRUE(store.Put(other, {grid, false}));
  }
  // A damaged line among good ones: the good ones still read.
  std::string text = ReadText(dir.file("beatgrids.txt"));
  WriteText(dir.file("beatgrids.txt"), text + "garbage\tline\n");
  {
    TBeatGridStore store(dir.file("beatgrids.txt"));
    auto found = store.Find(song);
    ASSERT_TRUE(found.has_value());
    EXPECT_DOUBLE_EQ(found->Grid.BPM, 128.0);
    EXPECT_TRUE(found->Edited);
    EXPECT_TRUE(store.Find(other).has_value());
    WriteText(other, "a longer file now");  // replaced by another song
    EXPECT_FALSE(store.Find(other).has_value());
    std::filesystem::remove(song);
    EXPECT_FALSE(store.Find(song).has_value());
  }
  // Another program's (or a newer) file: kept aside, never overwritten.
  WriteText(dir.file("beatgrids.txt"), "Zonda beat grids 9\nsomething newer\n");
  WriteText(song, "0123456789");
  {
    TBeatGridStore store(dir.file("beatgrids.txt"));
    EXPECT_FALSE(store.Find(song).has_value());
    ASSERT_TRUE(store.Put(song, {grid, false}));
    EXPECT_EQ(ReadText(dir.file("beatgrids.txt.unreadable")), "Zonda beat grids 9\nsomething newer\n");
    EXPECT_EQ(ReadText(dir.file("beatgrids.txt")).rfind("Zonda beat grids 2\n", 0), 0u);
  }
}

TEST(BeatGridStore, AFailedWriteIsReportedAndTheEntryGoesOutWithTheNextWrite) {
  // A folder that does not exist fails for every user, root included.
  test::TempDir dir;
  const std::string song = dir.file("song.wav");
  WriteText(song, "0123456789");
  const std::string folder = dir.file("gone");
  TBeatGridStore store(folder + "/beatgrids.txt");
  TBeatGrid grid;
  grid.BPM = 100.0;
  EXPECT_FALSE(store.Put(song, {grid, false}));
  EXPECT_NE(store.LastError().find(folder), std::string::npos) << store.LastError();
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(store.LastError(), "");
  TBeatGridStore reread(folder + "/beatgrids.txt");
  ASSERT_TRUE(reread.Find(song).has_value());
}

TEST(FileGridAnalysis, AnalysesPieceByPieceAndNamesFilesThatDoNotOpen) {
  test::TempDir dir;
  const std::string song = dir.file("beats.wav");
  test::WriteDeckWav(song, test::KickTrack({.seconds = 20.0, .bpm = 126.5, .firstBeatFrame = 2205.0}));
  TFileGridJob job;
  ASSERT_TRUE(job.Open(song));
  int steps = 0;
  while (!job.Done()) {
    job.Step();
    ++steps;
  }
  EXPECT_EQ(steps, 20) << "one-second pieces of a 20-second track";
  EXPECT_NEAR(job.Result().BPM, 126.5, 0.01);
  EXPECT_NEAR(job.Result().FirstBeatFrame, 2205.0, 441.0);
  EXPECT_FALSE(job.Open(dir.file("missing.wav")));
  EXPECT_NE(job.Error().find("missing.wav"), std::string::npos);
  WriteText(dir.file("damaged.mp3"), std::string(5000, '\xff'));
  std::string error;
  EXPECT_EQ(GridOfFile(dir.file("damaged.mp3"), {}, &error).BPM, 0.0);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(GridOfFile(dir.file("missing.wav"), {}, &error).BPM, 0.0);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zonda
