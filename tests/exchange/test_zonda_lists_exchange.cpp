// zonda-lists import and export through the executable: a Mixxx database into
// an installation's lists and song memory, a list out as rekordbox XML.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/SongSettings.h"
#include "exchange/LibraryImport.h"
#include "lists/ListSet.h"
#include "lists/SongListTemplate.h"
#include "platform/ProgramDir.h"
#include "tests/exchange/MixxxFixture.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

std::string Tool() { return ZONDA_LISTS_TOOL; }

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string ReadText(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Exit status of the tool with args; its output and errors in out.
int RunTool(const std::string& args, std::string& out, const test::TempDir& dir) {
  const std::string log = dir.file("tool.log");
  const int status = test::Run(Quoted(Tool()) + " " + args + " >" + Quoted(log) + " 2>&1");
  out = ReadText(log);
  return status;
}

TEST(ZondaListsExchange, ImportsAMixxxDatabaseAndExportsAListAsRekordboxXml) {
  test::TempDir dir;
  const std::string install = (dir.path() / "zonda").string();
  const std::string lists = install + "/lists";
  std::filesystem::create_directories(lists);
  std::filesystem::create_directories(dir.path() / "music");
  const std::string song = dir.file("music/Señal.mp3");
  std::ofstream(song) << "not decoded here";
  std::string out;
  ASSERT_EQ(RunTool("defaults " + Quoted(lists), out, dir), 0) << out;

  const std::string db = dir.file("mixxxdb.sqlite");
  {
    test::MixxxDb mixxx(db);
    const int64_t t = mixxx.Track("/old/music/Señal.mp3", "Sol", "Señal", 122.0, 44100, "Dm",
                                  test::BeatGridBlob(122.0, 441));
    mixxx.Cue(t, 1, 2 * 44100 * 4, 0, 0);
    const int64_t gone = mixxx.Track("/old/music/gone.mp3", "G", "Gone", 0.0, 44100);
    mixxx.Playlist("Peak", 1, 0, {t, gone});
  }
  ASSERT_EQ(RunTool("import " + Quoted(db) + " " + Quoted(lists) + " --map /old/music/=" +
                        Quoted(dir.path().string() + "/music/"),
                    out, dir),
            0)
      << out;
  EXPECT_NE(out.find("1 list added with 2 songs"), std::string::npos) << out;
  EXPECT_NE(out.find("1 file was not found"), std::string::npos) << out;

  TListVector loaded;
  ASSERT_TRUE(LoadAllListsFrom(lists, loaded).empty());
  ASSERT_EQ(loaded.ListCount(), 5);
  TLista& peak = loaded.ListAt(5);
  EXPECT_EQ(peak.Name, "Mixxx/Playlists/Peak");
  ASSERT_EQ(peak.RowCount(), 2);
  EXPECT_EQ(peak.GetCell(1, ColName), "Sol - Señal");
  EXPECT_EQ(peak.GetCell(1, ColPath), song);
  EXPECT_EQ(peak.GetCell(1, ColBpm), "122.0");
  EXPECT_EQ(peak.GetCell(2, ColPath), dir.path().string() + "/music/gone.mp3");
  // The song memory of the installation holding the lists.
  {
    const char* was = std::getenv("ZONDA_PROGRAM_DIR");
    const std::string saved = was ? was : "";
    setenv("ZONDA_PROGRAM_DIR", install.c_str(), 1);
    ResetProgramDirForTests();
    const auto record = ReadSongRecord("Señal.mp3");
    setenv("ZONDA_PROGRAM_DIR", saved.c_str(), 1);
    ResetProgramDirForTests();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->Slots[0], 4 * 44100);
  }

  const std::string xml = dir.file("peak.xml");
  ASSERT_EQ(RunTool("export " + Quoted(lists) + " 'Mixxx/Playlists/Peak' " + Quoted(xml), out, dir), 0) << out;
  TImportedLibrary lib;
  std::string error;
  ASSERT_TRUE(ReadLibraryFile(xml, lib, error)) << error;
  ASSERT_EQ(lib.Tracks.size(), 2u);
  EXPECT_EQ(lib.Tracks[0].Path, song);
  EXPECT_DOUBLE_EQ(lib.Tracks[0].BPM, 122.0);
  ASSERT_EQ(lib.Tracks[0].Cues.size(), 1u);
  EXPECT_NEAR(lib.Tracks[0].Cues[0].StartSeconds, 4.0, 1e-3);

  // Failures: clear messages, non-zero exits.
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"import " + Quoted(dir.file("none.xml")) + " " + Quoted(lists), 1, dir.file("none.xml")},
      {"import " + Quoted(song) + " " + Quoted(lists), 1, "not a collection"},
      {"import " + Quoted(db) + " " + Quoted(dir.file("nolists")), 1, "not a folder"},
      {"import " + Quoted(db) + " " + Quoted(lists) + " --bogus", 2, "unknown option"},
      {"export " + Quoted(lists) + " 'No such list' " + Quoted(xml), 1, "no list named"},
      {"export " + Quoted(lists) + " 'Mixxx/Playlists/Peak' " + Quoted(dir.file("nodir/x.xml")), 1, "nodir"},
      {"import", 2, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(RunTool(c.args, out, dir), c.status) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace zonda
