#include "platform/ProgramDir.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/AtomicFile.h"

namespace zonda {
namespace {

namespace fs = std::filesystem;

struct TFolders {
  std::string program, data, library, user;
  bool system = false;
};

std::mutex gDirLock;
std::optional<TFolders> gFolders;

std::string StripTrailingSeparator(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string ComputeProgramDir() {
  if (const char* env = std::getenv("ZONDA_PROGRAM_DIR"); env && *env) {
    return StripTrailingSeparator(env);
  }
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return StripTrailingSeparator(fs::current_path().string());
  return StripTrailingSeparator(exe.parent_path().string());
}

std::string ComputeUserDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return StripTrailingSeparator(xdg) + "/Zonda";
  }
  const char* home = std::getenv("HOME");
  return StripTrailingSeparator(home && *home ? home : "/tmp") + "/.local/share/Zonda";
}

TFolders ComputeFolders() {
  TFolders f;
  f.program = ComputeProgramDir();
  f.data = f.library = f.user = f.program;
  const fs::path program(f.program);
  std::error_code ec;
  if (program.filename() == "bin" && fs::is_directory(program.parent_path() / "share" / "zonda", ec)) {
    f.system = true;
    const fs::path prefix = program.parent_path();
    f.data = (prefix / "share" / "zonda").string();
    f.library = (prefix / "lib" / "zonda").string();
    f.user = ComputeUserDataDir();
  }
  return f;
}

const TFolders& Folders() {
  std::lock_guard guard(gDirLock);
  if (!gFolders) gFolders = ComputeFolders();
  return *gFolders;
}

std::string Normalised(std::string_view suffix) {
  std::string tail = ToPosixSuffix(suffix);
  if (!tail.empty() && tail.front() != '/') tail.insert(tail.begin(), '/');
  return tail;
}

bool StartsWithFolder(std::string_view tail, std::string_view folder) {
  return tail.substr(0, folder.size()) == folder && (tail.size() == folder.size() || tail[folder.size()] == '/');
}

// Files directly in `dir` whose name ends with `extension`, sorted.
std::vector<std::string> FilesIn(const fs::path& dir, const std::string& extension) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool CopyOne(const fs::path& from, const fs::path& to, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(from.string(), bytes, error)) return false;
  return WriteFileAtomically(to.string(), bytes, error);
}

}  // namespace

const std::string& ProgramDir() { return Folders().program; }
bool IsSystemInstallation() { return Folders().system; }
const std::string& DataDir() { return Folders().data; }
const std::string& LibraryDir() { return Folders().library; }
const std::string& UserDataDir() { return Folders().user; }

std::string ToPosixSuffix(std::string_view suffix) {
  std::string out(suffix);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool IsUserFileSuffix(std::string_view suffix) {
  const std::string tail = Normalised(suffix);
  return StartsWithFolder(tail, "/lists") || StartsWithFolder(tail, "/shortcuts") ||
         StartsWithFolder(tail, "/recordings") || StartsWithFolder(tail, "/overviews") || tail == "/songinfo.ssa" ||
         tail == "/beatgrids.txt";
}

std::string ProgramPath(std::string_view suffix) {
  const std::string tail = Normalised(suffix);
  const TFolders& f = Folders();
  if (!f.system) return f.program + tail;
  if (IsUserFileSuffix(tail)) return f.user + tail;
  const bool single = tail.find('/', 1) == std::string::npos;
  const bool library = single && tail.rfind("/lib", 0) == 0 && tail.size() > 7 && tail.ends_with(".so");
  if (library || StartsWithFolder(tail, "/effects")) return f.library + tail;
  if (single && tail.rfind("/zonda", 0) == 0 && tail.find('.') == std::string::npos) return f.program + tail;
  return f.data + tail;
}

std::string DataPath(std::string_view suffix) { return DataDir() + Normalised(suffix); }
std::string UserDataPath(std::string_view suffix) { return UserDataDir() + Normalised(suffix); }

bool PrepareUserDataDir(std::string* error) {
  if (!IsSystemInstallation()) return true;
  const fs::path user(UserDataDir()), data(DataDir());
  for (const char* folder : {"lists", "shortcuts", "recordings"}) {
    std::error_code ec;
    fs::create_directories(user / folder, ec);
    if (ec && !fs::is_directory(user / folder)) {
      if (error) *error = "cannot create " + (user / folder).string() + ": " + ec.message();
      return false;
    }
  }
  for (const char* folder : {"lists", "shortcuts"}) {
    std::error_code ec;
    for (fs::directory_iterator it(data / folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path target = user / folder / it->path().filename();
      std::error_code exists;
      if (!it->is_regular_file(exists) || fs::exists(target, exists)) continue;
      std::string why;
      if (!CopyOne(it->path(), target, &why)) {
        if (error) *error = why;
        return false;
      }
    }
  }
  return true;
}

std::vector<std::string> UserFilesIn(const std::string& fromDir) {
  std::vector<std::string> files;
  const fs::path dir(fromDir);
  for (const std::string& name : FilesIn(dir / "lists", ".lst")) files.push_back("lists/" + name);
  std::error_code ec;
  if (fs::is_regular_file(dir / "lists" / "lists.ssa", ec)) files.push_back("lists/lists.ssa");
  if (fs::is_regular_file(dir / "songinfo.ssa", ec)) files.push_back("songinfo.ssa");
  if (fs::is_regular_file(dir / "beatgrids.txt", ec)) files.push_back("beatgrids.txt");
  for (const std::string& name : FilesIn(dir / "shortcuts", ".xml")) files.push_back("shortcuts/" + name);
  return files;
}

bool ImportUserData(const std::string& fromDir, std::vector<std::string>* copied, std::string* backup,
                    std::string* error) {
  const auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (backup) backup->clear();
  std::error_code ec;
  const fs::path from = fs::weakly_canonical(fromDir, ec);
  if (fs::equivalent(from, UserDataDir(), ec)) return fail(fromDir + " is Zonda's data folder itself");
  const std::vector<std::string> files = UserFilesIn(from.string());
  const auto has = [&files](const std::string& rel) { return std::find(files.begin(), files.end(), rel) != files.end(); };
  if (!has("lists/lists.ssa") && !has("songinfo.ssa")) {
    return fail(fromDir + " holds no lists (lists/lists.ssa) and no song settings (songinfo.ssa)");
  }
  std::string why;
  if (!PrepareUserDataDir(&why)) return fail(why);
  const fs::path user(UserDataDir());
  // What is replaced, and the lists the earlier tree does not have (they would
  // show as stray lists), go aside first.
  std::vector<std::string> aside;
  for (const std::string& rel : UserFilesIn(UserDataDir())) {
    const bool strayList = rel.rfind("lists/list", 0) == 0 && rel != "lists/lists.ssa";
    if (has(rel) || strayList) aside.push_back(rel);
  }
  if (!aside.empty()) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    fs::path folder = user / ("replaced-" + std::string(stamp));
    for (int n = 2; fs::exists(folder, ec); ++n) folder = user / ("replaced-" + std::string(stamp) + "-" + std::to_string(n));
    for (const std::string& rel : aside) {
      fs::create_directories((folder / rel).parent_path(), ec);
      fs::rename(user / rel, folder / rel, ec);
      if (ec) return fail("cannot move " + (user / rel).string() + " to " + folder.string() + ": " + ec.message());
    }
    if (backup) *backup = folder.string();
  }
  for (const std::string& rel : files) {
    fs::create_directories((user / rel).parent_path(), ec);
    if (!CopyOne(from / rel, user / rel, &why)) return fail(why);
    if (copied) copied->push_back(rel);
  }
  return true;
}

void ResetProgramDirForTests() {
  std::lock_guard guard(gDirLock);
  gFolders.reset();
}

}  // namespace zonda
