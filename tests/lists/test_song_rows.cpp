// Song rows, folders, play lists, exports and the detected tempo, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lists/ListExport.h"
#include "lists/M3UImport.h"
#include "lists/SongListTemplate.h"
#include "lists/SongRows.h"
#include "tests/support/TestFiles.h"

using namespace zonda;
namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TSongRowSource AudioOnly() {
  TSongRowSource s;
  s.Supported = [](const std::string& ext) { return ext == ".MP3" || ext == ".WAV" || ext == ".FLAC"; };
  s.LookupBPM = [](const std::string&) { return std::string("128"); };
  return s;
}

std::vector<std::string> Col(const TLista& l, int col) {
  std::vector<std::string> out;
  for (int r = 1; r <= l.RowCount(); ++r) out.emplace_back(l.GetCell(r, col));
  return out;
}

}  // namespace

TEST(SongRows, UntaggedFileShowsItsNameAndNoTagsLeavesTheBpmEmpty) {
  TLista l;
  MakeSongListTemplate(l);
  TSongRowSource source = AudioOnly();
  AddFileToList(l, "/music/My Song.mp3", true, source);
  AddFileToList(l, "/music/Other.wav", false, source);
  EXPECT_EQ(Col(l, ColName), (std::vector<std::string>{"My Song.mp3", "Other.wav"}));
  EXPECT_EQ(Col(l, ColBpm), (std::vector<std::string>{"128", ""}));
  EXPECT_EQ(Col(l, ColPath), (std::vector<std::string>{"/music/My Song.mp3", "/music/Other.wav"}));
  source.ReadTags = [](const std::string&) {
    TTagFields t;
    t.Artist = "Artist";
    t.Title = "Title";
    t.Genre = "House";
    return t;
  };
  AddFileToList(l, "/music/t.mp3", true, source);
  EXPECT_EQ(l.GetCell(3, ColName), "Artist - Title");
  EXPECT_EQ(l.GetCell(3, ColGenre), "House");
  CopySongRow(l, 3, false, l, source);
  EXPECT_EQ(l.GetCell(4, ColName), "Artist - Title");
  EXPECT_EQ(l.GetCell(4, ColBpm), "128");
}

TEST(SongRows, TheKeyColumnTakesTheStoredKeyElseTheKeyTag) {
  TSongRowSource source = AudioOnly();
  source.ReadTags = [](const std::string& file) {
    TTagFields t;
    t.Key = file.substr(file.rfind('/') + 1, file.rfind('.') - file.rfind('/') - 1);  // "/m/8A.mp3": "8A"
    return t;
  };
  source.LookupKey = [](const std::string& file) { return file == "/m/Am.mp3" ? std::string("D") : std::string(); };
  source.TagKey = [](const std::string& tag) { return tag == "8A" ? std::string("Am") : std::string(); };
  struct Case {
    const char* file;
    bool readTags;
    const char* key;
  };
  const Case cases[] = {
      {"/m/8A.mp3", true, "Am"},   // no stored key: the tag's, in the column's notation
      {"/m/Am.mp3", true, "D"},    // the stored key wins
      {"/m/none.mp3", true, ""},   // a tag that is no key
      {"/m/8A.mp3", false, ""},    // rows built without tags
  };
  TLista l;
  MakeSongListTemplate(l);
  for (const Case& c : cases) AddFileToList(l, c.file, c.readTags, source);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(l.GetCell(static_cast<int>(i) + 1, ColKey), cases[i].key) << cases[i].file << " " << cases[i].readTags;
  // A copied row keeps the tag's key (the store has none) and takes the store's.
  TLista other;
  MakeSongListTemplate(other);
  CopySongRow(l, 1, false, other, source);
  CopySongRow(l, 2, false, other, source);
  EXPECT_EQ(Col(other, ColKey), (std::vector<std::string>{"Am", "D"}));
  // Without the hook key tags are not shown.
  source.TagKey = nullptr;
  AddFileToList(l, "/m/8A.mp3", true, source);
  EXPECT_EQ(l.GetCell(l.RowCount(), ColKey), "");
}

TEST(SongRows, FolderTreeAddsSupportedFilesRecursivelyAndFilesOnlyAddsTheTop) {
  test::TempDir dir;
  const fs::path root = dir.path() / "music";
  Touch(root / "a.mp3");
  Touch(root / "notes.txt");
  Touch(root / "sub" / "b.FLAC");
  Touch(root / "sub" / "deeper" / "c.wav");
  fs::create_directory_symlink(root, root / "sub" / "loop");  // never followed
  TLista l;
  MakeSongListTemplate(l);
  EXPECT_EQ(AddFolderFiles(l, root.string() + "/", false, AudioOnly()), 1u);
  EXPECT_EQ(l.GetCell(1, ColName), "a.mp3");
  l.ClearRows();
  EXPECT_EQ(AddFolderTree(l, root.string(), false, AudioOnly()), 3u);
  std::vector<std::string> names = Col(l, ColName);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "b.FLAC", "c.wav"}));
  EXPECT_EQ(AddFolderTree(l, (dir.path() / "none").string(), false, AudioOnly()), 0u);
}

TEST(SongRows, ProgressCanStopAFolderAdd) {
  test::TempDir dir;
  for (int i = 0; i < 600; ++i) Touch(dir.path() / ("f" + std::to_string(i) + ".mp3"));
  TLista l;
  MakeSongListTemplate(l);
  TSongRowSource source = AudioOnly();
  std::vector<size_t> calls;
  source.Progress = [&](size_t added) {
    calls.push_back(added);
    return added < 512;
  };
  EXPECT_EQ(AddFolderTree(l, dir.path().string(), false, source), 512u);
  EXPECT_EQ(calls, (std::vector<size_t>{256, 512}));
}

TEST(M3U, RelativeNamesBomUrlsCommentsAndMissingFiles) {
  test::TempDir dir;
  const fs::path lists = dir.path() / "lists";
  Touch(dir.path() / "music" / "one.mp3");
  Touch(dir.path() / "music" / "two words.mp3");
  Touch(lists / "near.mp3");
  Touch(dir.path() / "music" / "caf\xC3\xA9.mp3");
  const std::string text = std::string("\xEF\xBB\xBF#EXTM3U\r\n") +
                           "#EXTINF:123,Artist - One\r\n"
                           "../music/one.mp3\r\n"
                           "\r\n"
                           "# a comment\r\n"
                           "missing.mp3\r\n"
                           "near.mp3\r\n"
                           "..\\music\\one.mp3\r\n"
                           "file://" + (dir.path() / "music").string() + "/two%20words.mp3\n" +
                           (dir.path() / "music").string() + "/caf\xE9.mp3\n";  // Windows-1252
  Touch(lists / "set.m3u8", text);
  const auto files = ReadPlaylistFiles((lists / "set.m3u8").string());
  const std::string m = (dir.path() / "music").string();
  EXPECT_EQ(files, (std::vector<std::string>{m + "/one.mp3", (lists / "near.mp3").string(), m + "/one.mp3",
                                              m + "/two words.mp3", m + "/caf\xC3\xA9.mp3"}));
  EXPECT_TRUE(ReadPlaylistFiles((lists / "absent.m3u").string()).empty());
}

TEST(Export, HtmlEscapesEveryTextAndWritesOnlyVisibleColumns) {
  TLista l;
  MakeSongListTemplate(l);
  for (int c = ColBpm; c <= ColAlbum; ++c) l.GetColumn(c)->Visible = false;  // 2 and 7 stay
  l.AddRow();
  l.SetCell(1, ColName, "<script>alert(\"x\")</script> & co");
  l.SetCell(1, ColPath, "/m/a.mp3");
  l.AddRow();
  l.SetCell(2, ColPath, "/m/b.mp3");
  const std::string html = ListToHtml(l, "My <list>", [](const char* key) { return std::string(key); });
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co"), std::string::npos);
  EXPECT_NE(html.find("main_listname: My &lt;list&gt;"), std::string::npos);
  EXPECT_NE(html.find("<td><font size=\"1\" face=\"Verdana\"><b>&nbsp;</b></font></td>"), std::string::npos);
  EXPECT_NE(html.find("<b> 2</b>"), std::string::npos);
  EXPECT_NE(html.find("#f4f4f4"), std::string::npos);
  // Header: number, name, file name; each row three cells.
  size_t cells = 0;
  for (size_t at = 0; (at = html.find("<td>", at)) != std::string::npos; ++at) ++cells;
  EXPECT_EQ(cells, 3u * 3u);
  EXPECT_NE(html.find("\r\n"), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 9), "</html>\r\n");
  EXPECT_EQ(ListToM3U8(l), "#EXTM3U\n#EXTINF:-1,<script>alert(\"x\")</script> & co\n/m/a.mp3\n#EXTINF:-1,\n/m/b.mp3\n");
}

TEST(SongRows, DetectedBpmReachesEveryListAndTheNextRowWraps) {
  TListVector lists;
  lists.AppendList();
  for (int n = 1; n <= 2; ++n) {
    MakeSongListTemplate(lists.ListAt(n));
    for (const char* name : {"Beat One.mp3", "beat one.mp3", "Other.mp3"}) {
      lists.ListAt(n).AddRow();
      lists.ListAt(n).SetCell(lists.ListAt(n).RowCount(), ColName, name);
    }
  }
  struct Case {
    int bpm, votes, changed;
    const char* text;
  } const cases[] = {{98, 4, 4, "098"}, {128, 10, 4, "128"}, {69, 10, 0, "128"}, {161, 9, 0, "128"}, {120, 3, 0, "128"}};
  for (const Case& c : cases) {
    EXPECT_EQ(StoreDetectedBpm(lists, "BEAT ONE.MP3", c.bpm, c.votes), c.changed) << c.bpm;
    EXPECT_EQ(lists.ListAt(2).GetCell(2, ColBpm), c.text) << c.bpm;
    EXPECT_EQ(lists.ListAt(2).GetCell(3, ColBpm), "");
  }
  EXPECT_EQ(NextRowAfter(3, 5), 4);
  EXPECT_EQ(NextRowAfter(5, 5), 1);
  EXPECT_EQ(NextRowAfter(0, 5), 1);
}

// Names beyond ASCII compare in the form the given upper-casing makes of both
// sides: the deck's song name (already upper-cased) and each row's name.
TEST(SongRows, DetectedBpmMatchesNamesBeyondAsciiThroughTheGivenUpperCasing) {
  // A stand-in for full Unicode upper-casing of the few letters used here.
  const TUpperCase upper = [](std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      const std::string_view rest = text.substr(i);
      if (rest.rfind("\xC3\xA9", 0) == 0) out += "\xC3\x89", ++i;       // é -> É
      else if (rest.rfind("\xC3\xBC", 0) == 0) out += "\xC3\x9C", ++i;  // ü -> Ü
      else if (rest.rfind("\xC3\x9F", 0) == 0) out += "SS", ++i;          // ß -> SS
      else out += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return out;
  };
  TListVector lists;
  MakeSongListTemplate(lists.ListAt(1));
  for (const char* name : {"Caf\xC3\xA9 \xC3\xBC", "CAF\xC3\x89 \xC3\x9C", "Stra\xC3\x9F" "e", "Strasse", "Cafe u"}) {
    lists.ListAt(1).AddRow();
    lists.ListAt(1).SetCell(lists.ListAt(1).RowCount(), ColName, name);
  }
  const struct {
    const char* song;
    std::vector<int> rows;  // rows that take the tempo
  } cases[] = {{"CAF\xC3\x89 \xC3\x9C", {1, 2}}, {"STRASSE", {3, 4}}, {"Caf\xC3\xA9 \xC3\xBC", {1, 2}}, {"CAFE U", {5}}};
  for (const auto& c : cases) {
    for (int r = 1; r <= 5; ++r) lists.ListAt(1).SetCell(r, ColBpm, "");
    EXPECT_EQ(StoreDetectedBpm(lists, c.song, 125, 9, upper), static_cast<int>(c.rows.size())) << c.song;
    for (int r = 1; r <= 5; ++r) {
      const bool wanted = std::find(c.rows.begin(), c.rows.end(), r) != c.rows.end();
      EXPECT_EQ(lists.ListAt(1).GetCell(r, ColBpm), wanted ? "125" : "") << c.song << " row " << r;
    }
  }
  // Without a full upper-casing only ASCII letters change case: é is not É.
  EXPECT_EQ(StoreDetectedBpm(lists, "CAF\xC3\x89 \xC3\x9C", 125, 9), 1);
}

TEST(SongRows, GridTempoTextsSortAsTheirTemposAmongTheSongMemorysTexts) {
  const struct {
    double bpm;
    const char* text;
  } cases[] = {{127.94, "127.9"}, {87.5, "087.5"}, {99.96, "100.0"}, {60.0, "060.0"}, {0.0, ""},
               {-120.0, ""},      {1000.0, ""},    {std::nan(""), ""}};
  for (const auto& c : cases) EXPECT_EQ(GridBPMText(c.bpm), c.text) << c.bpm;
  // In the list's own text order, beside three-digit texts of the song memory.
  const std::vector<std::string> byTempo = {"060.0", "087.5", "099", "100.0", "127.9", "128", "128.0", "131.7", ""};
  for (size_t i = 0; i + 1 < byTempo.size(); ++i)
    EXPECT_LT(CompareListTexts(byTempo[i], byTempo[i + 1]), 0) << byTempo[i] << " before " << byTempo[i + 1];
}

TEST(SongRows, SetSongBpmChangesEveryRowOfTheFileInEveryList) {
  TListVector lists;
  lists.AppendList();
  for (int n = 1; n <= 2; ++n) {
    TLista& l = lists.ListAt(n);
    MakeSongListTemplate(l);
    for (const char* path : {"/m/a.mp3", "/m/b.mp3", "/m/a.mp3"}) {
      l.AddRow();
      l.SetCell(l.RowCount(), ColPath, path);
      l.SetCell(l.RowCount(), ColBpm, "120");
    }
  }
  EXPECT_EQ(SetSongBpm(lists, "/m/a.mp3", "127.9"), 4);
  EXPECT_EQ(SetSongBpm(lists, "/m/a.mp3", "127.9"), 0) << "nothing left to change";
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(lists.ListAt(n).GetCell(1, ColBpm), "127.9");
    EXPECT_EQ(lists.ListAt(n).GetCell(2, ColBpm), "120");
    EXPECT_EQ(lists.ListAt(n).GetCell(3, ColBpm), "127.9");
  }
}
