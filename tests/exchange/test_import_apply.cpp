// Putting an imported collection into Zonda: lists, song memory, grid store,
// path map and missing files; and a list out as rekordbox XML and back in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "analysis/BeatGridStore.h"
#include "engine/SongSettings.h"
#include "exchange/CollectionXml.h"
#include "exchange/LibraryImport.h"
#include "lists/ListSet.h"
#include "lists/SongListTemplate.h"
#include "lists/SongRows.h"
#include "platform/ProgramDir.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

// Each test has its own installation: song memory, grid store and lists folder.
class ImportApply : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* was = std::getenv("ZONDA_PROGRAM_DIR")) saved_ = was;
    setenv("ZONDA_PROGRAM_DIR", dir_.path().c_str(), 1);
    ResetProgramDirForTests();
  }
  void TearDown() override {
    setenv("ZONDA_PROGRAM_DIR", saved_.c_str(), 1);
    ResetProgramDirForTests();
  }
  std::string Song(const std::string& name) {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
    return path;
  }

  test::TempDir dir_;
  std::string saved_;
};

TImportedTrack Track(const std::string& path, const std::string& artist, const std::string& title, double bpm,
                     double firstBeat, std::vector<TImportedCue> cues, const std::string& key = "") {
  TImportedTrack t;
  t.Path = path;
  t.Artist = artist;
  t.Title = title;
  t.Album = "LP";
  t.Genre = "Techno";
  t.BPM = bpm;
  t.FirstBeatSeconds = firstBeat;
  t.Cues = std::move(cues);
  t.Key = key;
  return t;
}

TImportedCue Hot(int slot, double s) { return {TImportedCueKind::HotCue, slot, s, -1.0, ""}; }
TImportedCue MainCue(double s) { return {TImportedCueKind::Cue, -1, s, -1.0, ""}; }
TImportedCue Loop(double s, double e) { return {TImportedCueKind::Loop, -1, s, e, ""}; }

TImportedPlaylist Folder(const std::string& name, std::vector<TImportedPlaylist> children) {
  TImportedPlaylist p;
  p.Name = name;
  p.IsFolder = true;
  p.Children = std::move(children);
  return p;
}
TImportedPlaylist Playlist(const std::string& name, std::vector<size_t> tracks) {
  TImportedPlaylist p;
  p.Name = name;
  p.Tracks = std::move(tracks);
  return p;
}

TLista* ListNamed(TListHolder& lists, const std::string& name) {
  for (int n = 1; n <= lists.ListCount(); ++n)
    if (lists.ListAt(n).Name == name) return &lists.ListAt(n);
  return nullptr;
}

TEST_F(ImportApply, ListsSongMemoryGridsAndMissingFiles) {
  const std::string a = Song("a.mp3");
  const std::string b = Song("b.mp3");
  TImportedLibrary lib;
  lib.Source = TLibrarySource::Rekordbox;
  lib.Tracks.push_back(Track(a, "Anna", "Alpha", 126.0, 0.25,
                             {Hot(0, 1.0), Hot(2, 0.0), MainCue(0.5), Loop(10, 12), Hot(-1, 40.0)}, "Am"));
  lib.Tracks.push_back(Track(b, "", "", 128.0, -1.0, {}));  // tempo, no grid: no file name in the tags
  lib.Tracks.push_back(Track("/nowhere/missing.mp3", "Mia", "Missing", 100.0, 0.1, {Hot(1, 2.0)}));
  lib.Playlists.push_back(Folder("House", {Playlist("Peak time", {1, 0, 2}), Folder("Old", {Playlist("B", {1})})}));
  lib.Playlists.push_back(Playlist("Top", {0}));

  TListVector lists;  // one list: the fixed four are made first
  const TImportReport r = ApplyImport(lib, lists, {});
  EXPECT_EQ(r.ListsAdded, 3);
  EXPECT_EQ(r.TracksAdded, 5);
  EXPECT_EQ(r.SongMemoryWritten, 3);
  EXPECT_EQ(r.SongMemoryKept, 0);
  EXPECT_EQ(r.MissingFiles, (std::vector<std::string>{"/nowhere/missing.mp3"}));
  ASSERT_EQ(lists.ListCount(), 7);
  EXPECT_EQ(lists.ListAt(2).Name, "History");
  EXPECT_EQ(lists.ListAt(5).Name, "rekordbox/House/Peak time");
  EXPECT_EQ(lists.ListAt(6).Name, "rekordbox/House/Old/B");
  EXPECT_EQ(lists.ListAt(7).Name, "rekordbox/Top");
  EXPECT_NE(r.Summary().find("1 loop not kept"), std::string::npos) << r.Summary();

  TLista& peak = lists.ListAt(5);
  EXPECT_EQ(peak.ColumnCount(), kSongColumns);
  ASSERT_EQ(peak.RowCount(), 3);
  EXPECT_EQ(peak.GetCell(1, ColName), "b.mp3");
  EXPECT_EQ(peak.GetCell(1, ColBpm), "128");  // the song memory's three digits
  EXPECT_EQ(peak.GetCell(2, ColName), "Anna - Alpha");
  EXPECT_EQ(peak.GetCell(2, ColBpm), "126.0");  // the grid's tempo
  EXPECT_EQ(peak.GetCell(2, ColKey), "Am");
  EXPECT_EQ(peak.GetCell(2, ColGenre), "Techno");
  EXPECT_EQ(peak.GetCell(2, ColAlbum), "LP");
  EXPECT_EQ(peak.GetCell(2, ColPath), a);
  EXPECT_EQ(peak.GetCell(3, ColPath), "/nowhere/missing.mp3");  // listed all the same

  const auto ra = ReadSongRecord("a.mp3");
  ASSERT_TRUE(ra.has_value());
  EXPECT_DOUBLE_EQ(ra->BPM, 126.0);
  // Pads 1 and 3 as numbered (a cue at 0 s one frame in: 0 is an empty slot),
  // the unnumbered hot cue in the first free slot, the main cue selected in slot 8.
  EXPECT_EQ(ra->Slots, (std::array<int32_t, 8>{44100, 40 * 44100, 1, 0, 0, 0, 0, 22050}));
  EXPECT_EQ(ra->SelectedSlot, 8);
  const auto rm = ReadSongRecord("missing.mp3");
  ASSERT_TRUE(rm.has_value());
  EXPECT_EQ(rm->Slots[1], 2 * 44100);

  const auto grid = TBeatGridStore::Shared().Find(a);
  ASSERT_TRUE(grid.has_value());
  EXPECT_TRUE(grid->Edited);
  EXPECT_DOUBLE_EQ(grid->Grid.BPM, 126.0);
  EXPECT_DOUBLE_EQ(grid->Grid.FirstBeatFrame, 0.25 * 44100);
  EXPECT_TRUE(grid->KeyAnalysed);
  EXPECT_EQ(grid->Key.Key, 21);
  EXPECT_FALSE(TBeatGridStore::Shared().Find(b).has_value());
}

TEST_F(ImportApply, KeepsWhatZondaHoldsUnlessOverwrite) {
  const std::string a = Song("keep.mp3");
  TSongRecord mine;
  mine.Name = "keep.mp3";
  mine.BPM = 90.0;
  mine.Slots[0] = 4410;
  mine.EqLow = 7;
  ASSERT_TRUE(WriteSongRecord(mine));
  TBeatGrid g;
  g.BPM = 90.0;
  ASSERT_TRUE(TBeatGridStore::Shared().Put(a, {g, false}));

  TImportedLibrary lib;
  lib.Source = TLibrarySource::Traktor;
  lib.Tracks.push_back(Track(a, "K", "Keep", 130.0, 0.5, {Hot(0, 3.0)}));
  lib.Playlists.push_back(Playlist("Set", {0}));
  TListVector lists;
  TImportReport r = ApplyImport(lib, lists, {});
  EXPECT_EQ(r.SongMemoryWritten, 0);
  EXPECT_EQ(r.SongMemoryKept, 1);
  EXPECT_DOUBLE_EQ(ReadSongRecord("keep.mp3")->BPM, 90.0);
  EXPECT_EQ(ReadSongRecord("keep.mp3")->Slots[0], 4410);
  EXPECT_DOUBLE_EQ(TBeatGridStore::Shared().Find(a)->Grid.BPM, 90.0);
  EXPECT_EQ(lists.ListAt(5).Name, "Traktor/Set");
  EXPECT_EQ(lists.ListAt(5).GetCell(1, ColBpm), "090.0");

  TImportOptions overwrite;
  overwrite.Overwrite = true;
  r = ApplyImport(lib, lists, overwrite);
  EXPECT_EQ(r.SongMemoryWritten, 1);
  const auto rec = ReadSongRecord("keep.mp3");
  EXPECT_DOUBLE_EQ(rec->BPM, 130.0);
  EXPECT_EQ(rec->Slots[0], 3 * 44100);
  EXPECT_EQ(rec->EqLow, 7);  // the DJ's equaliser stays
  EXPECT_DOUBLE_EQ(TBeatGridStore::Shared().Find(a)->Grid.BPM, 130.0);
  EXPECT_TRUE(TBeatGridStore::Shared().Find(a)->Edited);
  // The same playlist again is a new list beside the first.
  EXPECT_EQ(lists.ListAt(6).Name, "Traktor/Set (2)");
}

TEST_F(ImportApply, PathMapTurnsAnotherMachinesPathsIntoLocalOnes) {
  const std::string local = Song("mapped.mp3");
  TImportedLibrary lib;
  lib.Source = TLibrarySource::ITunes;
  lib.Tracks.push_back(Track("C:/Users/dj/Music/mapped.mp3", "M", "Mapped", 125.0, 0.2, {}));
  lib.Tracks.push_back(Track("D:/Other/x.mp3", "X", "Unmapped", 0.0, -1.0, {}));
  lib.Playlists.push_back(Playlist("P", {0, 1}));
  TImportOptions o;
  o.PathMap = {{"E:/", "/nope/"}, {"C:/Users/dj/Music/", dir_.path().string() + "/"}};
  TListVector lists;
  const TImportReport r = ApplyImport(lib, lists, o);
  TLista* p = ListNamed(lists, "iTunes/P");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetCell(1, ColPath), local);
  EXPECT_EQ(p->GetCell(2, ColPath), "D:/Other/x.mp3");
  EXPECT_EQ(r.MissingFiles, (std::vector<std::string>{"D:/Other/x.mp3"}));
  ASSERT_TRUE(TBeatGridStore::Shared().Find(local).has_value());
}

// A song memory that cannot be replaced stops the import before any list is made.
TEST_F(ImportApply, NothingHalfImportedWhenTheSongMemoryCannotBeWritten) {
  std::filesystem::create_directory(SongSettingsPath());  // a folder where the file belongs
  const std::string a = Song("x.mp3");
  TImportedLibrary lib;
  lib.Source = TLibrarySource::Rekordbox;
  lib.Tracks.push_back(Track(a, "X", "Y", 120.0, 0.1, {Hot(0, 1.0)}));
  lib.Playlists.push_back(Playlist("P", {0}));
  TListVector lists;
  const TImportReport r = ApplyImport(lib, lists, {});
  EXPECT_EQ(r.ListsAdded, 0);
  EXPECT_EQ(lists.ListCount(), 1);
  EXPECT_EQ(r.SongMemoryWritten, 0);
  ASSERT_FALSE(r.Skipped.empty());
  EXPECT_NE(r.Skipped[0].find("Nothing was imported"), std::string::npos);
  EXPECT_FALSE(TBeatGridStore::Shared().Find(a).has_value());
}

// A list with hot cues, a main cue and grids goes out as rekordbox XML and
// comes back into another installation with the same rows, cues and tempos.
TEST_F(ImportApply, RekordboxXmlRoundTrip) {
  const std::string a = Song("round a.mp3");
  const std::string b = Song("Ünïcødé b.mp3");
  TSongRecord ra;
  ra.Name = "round a.mp3";
  ra.BPM = 124.5;
  ra.Slots = {44100, 0, 3 * 44100, 0, 0, 0, 10 * 44100, 0};
  ASSERT_TRUE(WriteSongRecord(ra));
  TSongRecord rb;
  rb.Name = "Ünïcødé b.mp3";
  rb.BPM = 98.0;
  rb.Slots = {0, 2 * 44100, 0, 0, 0, 0, 0, 22050};
  rb.SelectedSlot = 8;  // the song's cue point
  ASSERT_TRUE(WriteSongRecord(rb));
  TBeatGrid ga;
  ga.BPM = 124.5;
  ga.FirstBeatFrame = 4410;
  ASSERT_TRUE(TBeatGridStore::Shared().Put(a, {ga, true}));
  TBeatGrid gb;
  gb.BPM = 98.0;
  gb.FirstBeatFrame = 22050;
  ASSERT_TRUE(TBeatGridStore::Shared().Put(b, {gb, false}));

  TLista list;
  MakeSongListTemplate(list);
  list.Name = "Friday";
  TSongRowSource rows;
  rows.LookupBPM = [](const std::string& file) { return GridBPMText(TBeatGridStore::Shared().Find(file)->Grid.BPM); };
  AppendSongRow(list, a, true, {"Anna - Alpha", "House", "", "LP 1"}, rows);
  AppendSongRow(list, b, true, {"Bea - Ünï", "Disco", "", "LP 2"}, rows);
  AppendSongRow(list, a, true, {"Anna - Alpha", "House", "", "LP 1"}, rows);
  const std::string xml = dir_.file("friday.xml");
  std::string error;
  ASSERT_TRUE(ExportRekordboxXml(list, xml, error)) << error;

  test::TempDir other;
  setenv("ZONDA_PROGRAM_DIR", other.path().c_str(), 1);
  ResetProgramDirForTests();
  TImportedLibrary lib;
  ASSERT_TRUE(ReadLibraryFile(xml, lib, error)) << error;
  EXPECT_EQ(lib.Source, TLibrarySource::Rekordbox);
  EXPECT_EQ(lib.Tracks.size(), 2u);  // a song listed twice is one track
  TListVector lists;
  const TImportReport r = ApplyImport(lib, lists, {});
  EXPECT_TRUE(r.MissingFiles.empty());
  TLista* back = ListNamed(lists, "rekordbox/Friday");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->RowCount(), list.RowCount());
  for (int row = 1; row <= list.RowCount(); ++row)
    for (int col : {ColName, ColBpm, ColGenre, ColAlbum, ColPath})
      EXPECT_EQ(back->GetCell(row, col), list.GetCell(row, col)) << "row " << row << " column " << col;
  for (const TSongRecord& was : {ra, rb}) {
    SCOPED_TRACE(was.Name);
    const auto now = ReadSongRecord(was.Name);
    ASSERT_TRUE(now.has_value());
    EXPECT_DOUBLE_EQ(now->BPM, was.BPM);
    EXPECT_EQ(now->Slots, was.Slots);
    EXPECT_EQ(now->SelectedSlot, was.SelectedSlot);
  }
  for (const auto& [file, grid] : {std::pair{a, ga}, std::pair{b, gb}}) {
    SCOPED_TRACE(file);
    const auto stored = TBeatGridStore::Shared().Find(file);
    ASSERT_TRUE(stored.has_value());
    EXPECT_DOUBLE_EQ(stored->Grid.BPM, grid.BPM);
    EXPECT_NEAR(stored->Grid.FirstBeatFrame, grid.FirstBeatFrame, 1.0);
  }
}

}  // namespace
}  // namespace zonda
