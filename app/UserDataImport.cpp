#include "app/UserDataImport.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/SongSettings.h"
#include "lists/ListSet.h"
#include "platform/ProgramDir.h"

namespace zonda {

namespace fs = std::filesystem;

std::string OwnUserData() {
  std::error_code ec;
  const uintmax_t songBytes = fs::file_size(UserDataPath("/songinfo.ssa"), ec);
  if (!ec && songBytes >= kSongRecordBytes) return "song settings";
  TListVector mine, shipped;
  if (fs::exists(UserDataPath("/lists/lists.ssa"), ec)) {
    LoadAllListsFrom(UserDataPath("/lists"), mine);
    LoadAllListsFrom(DataPath("/lists"), shipped);
    if (mine.ListCount() > shipped.ListCount()) return "lists of your own";
    for (int i = 1; i <= mine.ListCount(); ++i) {
      if (i != 2 && mine.ListAt(i).RowCount() > 0) return "songs in the list \"" + mine.ListAt(i).Name + "\"";
    }
  }
  for (fs::directory_iterator it(UserDataPath("/shortcuts"), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("port-", 0) == 0) return "shortcuts learned on a MIDI port";
  }
  return "";
}

int ImportDataCommand(const std::string& dir) {
  if (!IsSystemInstallation()) {
    std::fprintf(stderr, "zonda: this Zonda keeps its data in its own folder %s; nothing to import\n",
                 ProgramDir().c_str());
    return 1;
  }
  if (const std::string own = OwnUserData(); !own.empty()) {
    std::fprintf(stderr, "zonda: not imported: %s already holds %s; nothing was copied\n", UserDataDir().c_str(),
                 own.c_str());
    return 1;
  }
  std::vector<std::string> copied;
  std::string backup, error;
  if (!ImportUserData(dir, &copied, &backup, &error)) {
    std::fprintf(stderr, "zonda: not imported: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& f : copied) {
    std::printf("copied %s/%s to %s/%s\n", dir.c_str(), f.c_str(), UserDataDir().c_str(), f.c_str());
  }
  if (!backup.empty()) std::printf("the files they replace are kept in %s\n", backup.c_str());
  return 0;
}

}  // namespace zonda
