// The Mixxx library database reader, on databases made here with the Mixxx 2.3 tables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "exchange/LibraryImport.h"
#include "exchange/MixxxDatabase.h"
#include "tests/exchange/MixxxFixture.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

const TImportedTrack* ByTitle(const TImportedLibrary& lib, const std::string& title) {
  for (const TImportedTrack& t : lib.Tracks)
    if (t.Title == title) return &t;
  return nullptr;
}

const TImportedCue* CueOf(const TImportedTrack& t, TImportedCueKind kind, int slot = -1) {
  for (const TImportedCue& c : t.Cues)
    if (c.Kind == kind && (slot < 0 || c.Slot == slot)) return &c;
  return nullptr;
}

TEST(MixxxDatabase, ReadsTracksCuesGridPlaylistsAndCrates) {
  test::TempDir dir;
  const std::string file = dir.file("mixxxdb.sqlite");
  const std::string nonAscii = "/music/Ünïcødé ÄÖ/Café del Mar – Nacht.flac";
  {
    test::MixxxDb db(file);
    // 48 kHz: positions are samples of both channels at that rate.
    const int64_t a = db.Track(nonAscii, "Åsa", "Nacht", 124.0, 48000, "Am", test::BeatGridBlob(124.5, 4800));
    const int64_t b = db.Track("/music/b.mp3", "Bob", "Beat", 128.0, 44100, "8A");
    const int64_t gone = db.Track("/music/gone.mp3", "Gone", "Removed", 120.0, 44100, "", "", true);
    db.Cue(a, 1, 2 * 48000 * 3 / 2, 0, 0, "Intro");         // hot cue 1 at 1.5 s
    db.Cue(a, 1, 2 * 48000 * 30, 0, 3, "Drop");             // hot cue 4 at 30 s
    db.Cue(a, 2, 2 * 48000 / 2, 0, -1);                     // main cue at 0.5 s
    db.Cue(a, 4, 2 * 48000 * 10, 2 * 48000 * 2, -1, "Lp");  // loop 10..12 s
    db.Cue(a, 6, 2 * 48000 * 5, 0, -1);                     // intro marker: not a cue Zonda has
    db.Cue(b, 1, 2 * 44100 * 2, 0, 1);
    db.Cue(b, 1, -1, 0, 2);  // no position: skipped with a warning naming the row
    db.Cue(gone, 1, 2 * 44100, 0, 0);
    db.Playlist("Peak time", 2, 0, {b, a, gone});
    db.Playlist("Warm up", 1, 0, {a});
    db.Playlist("2026-12-01", 3, 2, {a, b});  // the set log
    db.Playlist("Auto DJ", 0, 1, {b});
    db.Crate("House", {a, b, gone});
  }
  TImportedLibrary lib;
  std::string error;
  ASSERT_EQ(DetectLibrarySource(file), TLibrarySource::Mixxx);
  ASSERT_TRUE(ReadLibraryFile(file, lib, error)) << error;
  EXPECT_EQ(lib.Source, TLibrarySource::Mixxx);
  EXPECT_EQ(lib.FileName, file);
  ASSERT_EQ(lib.Tracks.size(), 2u);  // the removed track is not read

  const TImportedTrack* a = ByTitle(lib, "Nacht");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Path, nonAscii);
  EXPECT_EQ(a->Artist, "Åsa");
  EXPECT_EQ(a->Album, "Album");
  EXPECT_EQ(a->Genre, "House");
  EXPECT_EQ(a->Key, "Am");
  EXPECT_DOUBLE_EQ(a->DurationSeconds, 300.5);
  EXPECT_DOUBLE_EQ(a->BPM, 124.5);  // the grid's tempo
  EXPECT_DOUBLE_EQ(a->FirstBeatSeconds, 0.1);
  ASSERT_EQ(a->Cues.size(), 4u);
  const TImportedCue* hot1 = CueOf(*a, TImportedCueKind::HotCue, 0);
  ASSERT_NE(hot1, nullptr);
  EXPECT_DOUBLE_EQ(hot1->StartSeconds, 1.5);
  EXPECT_EQ(hot1->Name, "Intro");
  const TImportedCue* hot4 = CueOf(*a, TImportedCueKind::HotCue, 3);
  ASSERT_NE(hot4, nullptr);
  EXPECT_DOUBLE_EQ(hot4->StartSeconds, 30.0);
  const TImportedCue* main = CueOf(*a, TImportedCueKind::Cue);
  ASSERT_NE(main, nullptr);
  EXPECT_DOUBLE_EQ(main->StartSeconds, 0.5);
  const TImportedCue* loop = CueOf(*a, TImportedCueKind::Loop);
  ASSERT_NE(loop, nullptr);
  EXPECT_DOUBLE_EQ(loop->StartSeconds, 10.0);
  EXPECT_DOUBLE_EQ(loop->EndSeconds, 12.0);

  const TImportedTrack* b = ByTitle(lib, "Beat");
  ASSERT_NE(b, nullptr);
  EXPECT_DOUBLE_EQ(b->BPM, 128.0);
  EXPECT_LT(b->FirstBeatSeconds, 0.0);  // no grid stored
  ASSERT_EQ(b->Cues.size(), 1u);
  EXPECT_DOUBLE_EQ(b->Cues[0].StartSeconds, 2.0);
  ASSERT_EQ(lib.Warnings.size(), 1u);
  EXPECT_NE(lib.Warnings[0].find(file + ": table cues, row 7: "), std::string::npos) << lib.Warnings[0];

  const size_t ia = static_cast<size_t>(a - lib.Tracks.data()), ib = static_cast<size_t>(b - lib.Tracks.data());
  ASSERT_EQ(lib.Playlists.size(), 2u);
  const TImportedPlaylist& playlists = lib.Playlists[0];
  EXPECT_TRUE(playlists.IsFolder);
  EXPECT_EQ(playlists.Name, "Playlists");
  ASSERT_EQ(playlists.Children.size(), 2u);  // the set log and the Auto DJ queue are left out
  EXPECT_EQ(playlists.Children[0].Name, "Warm up");
  EXPECT_EQ(playlists.Children[0].Tracks, (std::vector<size_t>{ia}));
  EXPECT_EQ(playlists.Children[1].Name, "Peak time");
  EXPECT_EQ(playlists.Children[1].Tracks, (std::vector<size_t>{ib, ia}));
  const TImportedPlaylist& crates = lib.Playlists[1];
  EXPECT_EQ(crates.Name, "Crates");
  ASSERT_EQ(crates.Children.size(), 1u);
  EXPECT_EQ(crates.Children[0].Name, "House");
  EXPECT_EQ(crates.Children[0].Tracks, (std::vector<size_t>{ia, ib}));
}

// A file another program holds locked, a damaged file and missing tables fail
// with the file and the table named, and nothing read.
TEST(MixxxDatabase, LockedCorruptAndIncompleteDatabasesFailClearly) {
  test::TempDir dir;
  const std::string good = dir.file("locked.sqlite");
  test::MixxxDb db(good);
  db.Track("/music/a.mp3", "A", "T", 120.0, 44100);
  db.Exec("BEGIN EXCLUSIVE");
  db.Exec("UPDATE library SET bpm = 121");
  TImportedLibrary lib;
  std::string error;
  EXPECT_FALSE(ReadMixxxDatabase(good, lib, error));
  EXPECT_NE(error.find(good + ": "), std::string::npos) << error;
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  EXPECT_TRUE(lib.Tracks.empty());
  db.Exec("COMMIT");
  ASSERT_TRUE(ReadMixxxDatabase(good, lib, error)) << error;
  ASSERT_EQ(lib.Tracks.size(), 1u);
  EXPECT_DOUBLE_EQ(lib.Tracks[0].BPM, 121.0);

  const std::string corrupt = dir.file("corrupt.sqlite");
  {
    std::ofstream out(corrupt, std::ios::binary);
    out << std::string("SQLite format 3\0", 16) << std::string(4000, '\x5A');
  }
  const std::string noCues = dir.file("nocues.sqlite");
  {
    test::MixxxDb partial(noCues);
    partial.Exec("DROP TABLE cues");
  }
  struct Case {
    std::string file, expected;
  };
  for (const Case& c : {Case{corrupt, "not a readable SQLite database"}, Case{noCues, "table cues: no such table"},
                        Case{dir.file("absent.sqlite"), "no such file"}}) {
    SCOPED_TRACE(c.file);
    TImportedLibrary l;
    l.Warnings.push_back("stale");
    EXPECT_FALSE(ReadMixxxDatabase(c.file, l, error));
    EXPECT_EQ(error.rfind(c.file + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_TRUE(l.Tracks.empty());
    EXPECT_TRUE(l.Warnings.empty());
  }
}

// Damaged grid blobs are not a failure: the track keeps the tempo column and no first beat.
TEST(MixxxDatabase, DamagedBeatGridBlobGivesTempoOnly) {
  test::TempDir dir;
  const std::string file = dir.file("grid.sqlite");
  {
    test::MixxxDb db(file);
    std::string cut = test::BeatGridBlob(124.0, 100000);
    cut.resize(cut.size() - 5);
    db.Track("/music/a.mp3", "A", "Cut", 122.0, 44100, "", cut);
    db.Track("/music/b.mp3", "B", "Junk", 123.0, 44100, "", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 11));
  }
  TImportedLibrary lib;
  std::string error;
  ASSERT_TRUE(ReadMixxxDatabase(file, lib, error)) << error;
  ASSERT_EQ(lib.Tracks.size(), 2u);
  EXPECT_DOUBLE_EQ(lib.Tracks[0].BPM, 122.0);
  EXPECT_LT(lib.Tracks[0].FirstBeatSeconds, 0.0);
  EXPECT_DOUBLE_EQ(lib.Tracks[1].BPM, 123.0);
  EXPECT_LT(lib.Tracks[1].FirstBeatSeconds, 0.0);
}

TEST(LibraryDetect, FromContentNotName) {
  test::TempDir dir;
  struct Case {
    std::string content;
    TLibrarySource source;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">", TLibrarySource::Rekordbox},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><NML VERSION=\"19\">", TLibrarySource::Traktor},
      {"<?xml?><!DOCTYPE plist><plist version=\"1.0\"><dict><key>Major Version</key><integer>1</integer>"
       "<key>Tracks</key><dict>",
       TLibrarySource::ITunes},
      {"<?xml?><plist version=\"1.0\"><dict><key>Other</key></dict></plist>", TLibrarySource::Unknown},
      {std::string("SQLite format 3\0", 16), TLibrarySource::Mixxx},
      {"SQLite format 3 but text", TLibrarySource::Unknown},
      {"", TLibrarySource::Unknown},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = dir.file("collection" + std::to_string(n++) + ".txt");
    std::ofstream(file, std::ios::binary) << c.content;
    EXPECT_EQ(DetectLibrarySource(file), c.source) << c.content;
  }
  EXPECT_EQ(DetectLibrarySource(dir.file("none.xml")), TLibrarySource::Unknown);
  TImportedLibrary lib;
  std::string error;
  EXPECT_FALSE(ReadLibraryFile(dir.file("collection3.txt"), lib, error));
  EXPECT_EQ(error.rfind(dir.file("collection3.txt") + ": not a collection", 0), 0u) << error;
}

}  // namespace
}  // namespace zonda
