// zonda-lists: the library folder's files from the command line.
//
//   zonda-lists defaults DIR        the shipped files: lists.ssa, list1..4.lst, default.lst
//   zonda-lists churn DIR ROUNDS    loads DIR, then ROUNDS times changes every list
//                                   and saves them all (0 = until killed); prints
//                                   "round N" after each save
//   zonda-lists check DIR           loads DIR; exit 0 when every list loaded,
//                                   1 with the problems otherwise
//   zonda-lists import FILE DIR [--overwrite] [--map FROM=TO]...
//                                   another DJ program's collection (rekordbox
//                                   XML, Traktor NML, iTunes/Music XML, Mixxx
//                                   database) into the lists of DIR and the song
//                                   memory of the installation holding DIR
//   zonda-lists export DIR NAME OUT.xml
//                                   the list NAME of DIR as rekordbox XML
//
// Exit 2 on a usage error, 1 when a file cannot be read or written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/LibraryImport.h"
#include "lists/ListSet.h"
#include "lists/SongListTemplate.h"
#include "platform/ProgramDir.h"

using namespace zonda;

namespace {

int Defaults(const std::string& dir) {
  TLista templ;
  MakeSongListTemplate(templ);
  std::string error;
  if (!templ.SaveToFile(dir + "/default.lst", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  TListVector lists;
  for (int n = 1; n <= 4; ++n) {
    if (n > 1) lists.AppendList();
    TLista& l = lists.ListAt(n);
    MakeSongListTemplate(l);
    l.Name = l.CreatedName = kFixedListNames[n - 1];
    l.BrowserId = 0;
  }
  for (const std::string& p : SaveAllListsTo(dir, lists)) {
    std::fprintf(stderr, "%s\n", p.c_str());
    return 1;
  }
  return 0;
}

// Each round gives every list a different number of rows, so an old and a new
// file differ in size and content.
int Churn(const std::string& dir, long rounds) {
  TListVector lists;
  for (const std::string& p : LoadAllListsFrom(dir, lists)) std::fprintf(stderr, "%s\n", p.c_str());
  for (long round = 1; rounds == 0 || round <= rounds; ++round) {
    for (int n = 1; n <= lists.ListCount(); ++n) {
      TLista& l = lists.ListAt(n);
      if (l.ColumnCount() == 0) MakeSongListTemplate(l);
      l.ClearRows();
      const int rows = static_cast<int>((round * 37 + n * 11) % 400);
      for (int r = 1; r <= rows; ++r) {
        l.AddRow();
        l.SetCell(r, ColName, "Artist " + std::to_string(r) + " - Round " + std::to_string(round));
        l.SetCell(r, ColPath, "/music/" + std::to_string(n) + "/" + std::to_string(r) + ".mp3");
        l.SetCell(r, ColBpm, std::to_string(100 + r % 50));
      }
      if (rows > 0) l.SetCursor(0, 1 + static_cast<int>(round % rows));
      l.SortByColumn(ColName);
    }
    for (const std::string& p : SaveAllListsTo(dir, lists)) {
      std::fprintf(stderr, "%s\n", p.c_str());
      return 1;
    }
    std::printf("round %ld\n", round);
    std::fflush(stdout);
  }
  return 0;
}

int Check(const std::string& dir) {
  TListVector lists;
  const auto problems = LoadAllListsFrom(dir, lists);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  std::printf("%d lists\n", lists.ListCount());
  return problems.empty() ? 0 : 1;
}

// The song memory and grid store of the installation whose lists folder is
// dir: its parent folder, as the program finds its own user files.
bool UseInstallationOf(const std::string& dir) {
  std::error_code ec;
  const std::filesystem::path lists = std::filesystem::absolute(dir, ec);
  if (ec || !std::filesystem::is_directory(lists, ec)) {
    std::fprintf(stderr, "zonda-lists: %s: not a folder\n", dir.c_str());
    return false;
  }
  setenv("ZONDA_PROGRAM_DIR", lists.lexically_normal().parent_path().string().c_str(), 1);
  ResetProgramDirForTests();
  return true;
}

bool LoadLists(const std::string& dir, TListVector& lists) {
  const auto problems = LoadAllListsFrom(dir, lists);
  for (const std::string& p : problems) std::fprintf(stderr, "zonda-lists: %s\n", p.c_str());
  return problems.empty();
}

int Import(const std::string& file, const std::string& dir, const std::vector<std::string>& args) {
  TImportOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--overwrite") {
      options.Overwrite = true;
    } else if (args[i] == "--map" && i + 1 < args.size() && args[i + 1].find('=') != std::string::npos) {
      const std::string& m = args[++i];
      options.PathMap.emplace_back(m.substr(0, m.find('=')), m.substr(m.find('=') + 1));
    } else {
      std::fprintf(stderr, "zonda-lists: unknown option %s\n", args[i].c_str());
      return 2;
    }
  }
  if (!UseInstallationOf(dir)) return 1;
  TImportedLibrary library;
  std::string error;
  if (!ReadLibraryFile(file, library, error)) {
    std::fprintf(stderr, "zonda-lists: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& w : library.Warnings) std::fprintf(stderr, "zonda-lists: skipped %s\n", w.c_str());
  TListVector lists;
  // A damaged list would be left alone by the save, but the import stops rather than guess.
  if (!LoadLists(dir, lists)) return 1;
  const TImportReport report = ApplyImport(library, lists, options);
  std::printf("%s", report.Summary().c_str());
  if (!report.Skipped.empty() && report.Skipped.front().rfind("Nothing was imported", 0) == 0) return 1;
  for (const std::string& p : SaveAllListsTo(dir, lists)) {
    std::fprintf(stderr, "zonda-lists: %s\n", p.c_str());
    return 1;
  }
  return 0;
}

int Export(const std::string& dir, const std::string& name, const std::string& out) {
  if (!UseInstallationOf(dir)) return 1;
  TListVector lists;
  if (!LoadLists(dir, lists)) return 1;
  for (int n = 1; n <= lists.ListCount(); ++n) {
    if (lists.ListAt(n).Name != name) continue;
    std::string error;
    if (!ExportRekordboxXml(lists.ListAt(n), out, error)) {
      std::fprintf(stderr, "zonda-lists: %s\n", error.c_str());
      return 1;
    }
    std::printf("%d songs written to %s\n", lists.ListAt(n).RowCount(), out.c_str());
    return 0;
  }
  std::fprintf(stderr, "zonda-lists: %s: no list named \"%s\"\n", dir.c_str(), name.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (argc == 3 && cmd == "defaults") return Defaults(argv[2]);
  if (argc == 4 && cmd == "churn") return Churn(argv[2], std::strtol(argv[3], nullptr, 10));
  if (argc == 3 && cmd == "check") return Check(argv[2]);
  if (argc >= 4 && cmd == "import") return Import(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
  if (argc == 5 && cmd == "export") return Export(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: zonda-lists defaults DIR | churn DIR ROUNDS | check DIR\n"
               "       zonda-lists import FILE DIR [--overwrite] [--map FROM=TO]... | export DIR NAME OUT.xml\n");
  return 2;
}
