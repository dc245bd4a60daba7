// Zonda installed as Linux programs are: `cmake --install` of this build into
// a prefix, then the installed program run as an ordinary user with a private
// home on the offscreen platform and the null audio device. The user's lists,
// song settings and shortcut files go into their own data folder and survive
// a restart; nothing is written into the installation; a file handed to a
// second start opens in the running program; a portable tree that cannot be
// written says what it could not save and saves it on Retry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "app/ZondaApp.h"
#include "engine/SoundSource.h"
#include "lists/SongListTemplate.h"
#include "lists/ui/ListeQZ.h"
#include "platform/ProgramDir.h"
#include "skin/ActionTables.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `cmake --install` of this test build into <root>/usr, once per test program.
const fs::path& InstalledPrefix() {
  static TempDir* root = new TempDir;
  static const bool installed = [] {
    const char* bin = std::getenv("ZONDA_TEST_BIN");
    if (bin == nullptr) return false;
    return test::Run("cmake --install '" + std::string(bin) + "' --prefix '" + (root->path() / "usr").string() +
               "' >'" + root->file("install.log") + "' 2>&1") == 0;
  }();
  static const fs::path prefix = installed ? root->path() / "usr" : fs::path();
  if (!installed) ADD_FAILURE() << Slurp(root->file("install.log"));
  return prefix;
}

// Every file and folder under `dir` with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const uintmax_t size = e.is_regular_file() ? e.file_size() : 0;
    out[fs::relative(e.path(), dir).string()] = {size, e.last_write_time()};
  }
  return out;
}

// A folder an ordinary user can read and enter (test folders may be private).
void OpenToEveryone(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

void GiveToUser(const fs::path& dir) {
  if (geteuid() != 0) return;
  test::Run("chown -R " + std::to_string(kNobody) + ":" + std::to_string(kNobody) + " '" + dir.string() + "'");
}

// An installed executable run as an ordinary user (nobody, when the tests run
// as root) with only the environment given; its standard error is read here.
class TUserProcess {
 public:
  TUserProcess(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> argv;
    if (geteuid() == 0) {
      argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
              "--clear-groups", "--"};
    }
    argv.push_back(exe);
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      std::vector<std::string> envCopy = env;
      for (auto& s : envCopy) e.push_back(s.data());
      e.push_back(nullptr);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
    close(fds[1]);
    err_ = fds[0];
  }
  ~TUserProcess() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }
  pid_t Pid() const { return pid_; }
  const std::string& Stderr() const { return stderr_; }

  // Reads standard error until pred() holds; false at end of output or after ms.
  template <class Pred>
  bool ReadUntil(Pred pred, int ms = 90000) {
    int waited = 0;
    while (!pred()) {
      if (err_ < 0 || waited > ms) return false;
      pollfd p{err_, POLLIN, 0};
      const int n = poll(&p, 1, 50);
      waited += 50;
      if (n > 0) {
        char buf[4096];
        const ssize_t got = read(err_, buf, sizeof buf);
        if (got <= 0) {
          close(err_);
          err_ = -1;
        } else {
          stderr_.append(buf, static_cast<size_t>(got));
        }
      }
    }
    return true;
  }
  bool ReadUntilText(const std::string& text) {
    return ReadUntil([&] { return stderr_.find(text) != std::string::npos; });
  }
  // Waits for the end (reading standard error meanwhile); the wait status.
  int Wait() {
    ReadUntil([] { return false; });  // to the end of its output
    waitpid(pid_, &status_, 0);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  int status_ = -1;
  std::string stderr_;
};

// The environment of a user with their own home on a machine with no display and no sound card.
std::vector<std::string> UserEnvironment(const fs::path& home) {
  std::vector<std::string> env = {"HOME=" + home.string(),
                                  "USER=nobody",
                                  "PATH=/usr/bin:/bin",
                                  "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                  "QT_QPA_PLATFORM=offscreen",
                                  "ZONDA_AUDIO=null",
                                  "ASAN_OPTIONS=detect_leaks=0"};
  if (const char* ubsan = std::getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
  return env;
}

// Up once start-up has written its settings (the program reads no input to ask).
bool WaitUntilUp(TUserProcess& p, const fs::path& settings) {
  return p.ReadUntil([&] { return Slurp(settings).find("SkinNumber=") != std::string::npos; });
}

bool SongInfoHas(const std::string& image, const std::string& name) {
  for (size_t at = 0; at + 100 <= image.size(); at += 100) {
    if (static_cast<unsigned char>(image[at]) == name.size() && image.compare(at + 1, name.size(), name) == 0) {
      return true;
    }
  }
  return false;
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ZONDA_TEST_BIN") == nullptr) ZONDA_SKIP_OR_FAIL("ZONDA_TEST_BIN is not set (run through ctest)");
    if (geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) ZONDA_SKIP_OR_FAIL("missing: setpriv (util-linux)");
    prefix_ = InstalledPrefix();
    ASSERT_FALSE(prefix_.empty()) << "cmake --install failed";
    OpenToEveryone(prefix_.parent_path());
    OpenToEveryone(work_.path());
    home_ = work_.path() / "home";
    fs::create_directories(home_);
    GiveToUser(home_);
  }
  fs::path Track(const std::string& name, int seconds = 3) {
    const fs::path file = work_.path() / name;
    WriteDeckWav(file.string(), SineStereo(44100 * seconds, 440, 440, 0.5));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    return file;
  }
  fs::path UserData() const { return home_ / ".local/share/Zonda"; }
  fs::path Settings() const { return home_ / ".config/Quarnet/Zonda.conf"; }

  TempDir work_;
  fs::path prefix_, home_;
};

TEST_F(Installed, LaysOutBinLibAndShareWithDesktopFilesAndFindsLibrariesByRpath) {
  for (const char* f :
       {"bin/zonda", "bin/zonda-engine", "bin/zonda-analyse", "bin/zonda-decode", "bin/zonda-tags",
        "bin/zonda-skinview", "lib/zonda/libilvex.so", "lib/zonda/libombrel.so", "lib/zonda/libquelmo.so",
        "lib/zonda/libtorvane.so", "share/zonda/languages/english.xml", "share/zonda/lists/lists.ssa",
        "share/zonda/lists/default.lst", "share/zonda/exclude_plugins.txt", "share/zonda/skins/zc2000_blue.xml",
        "share/applications/zonda.desktop", "share/icons/hicolor/scalable/apps/zonda.svg",
        "share/icons/hicolor/256x256/apps/zonda.png", "share/metainfo/io.github.quarnet.Zonda.metainfo.xml",
        "share/man/man1/zonda.1.gz", "share/man/man1/zonda-engine.1.gz", "share/man/man1/zonda-tags.1.gz"}) {
    EXPECT_TRUE(fs::exists(prefix_ / f)) << f;
  }
  EXPECT_FALSE(fs::directory_iterator(prefix_ / "lib/zonda/effects") == fs::directory_iterator())
      << "the shipped effects";
  for (const char* stray : {"zonda", "lists", "skins", "libilvex.so", "share/zonda/zonda", "bin/lists"}) {
    EXPECT_FALSE(fs::exists(prefix_ / stray)) << stray;
  }
  const std::string dynamic = work_.file("dynamic.txt");
  ASSERT_EQ(test::Run("readelf -d '" + (prefix_ / "bin/zonda").string() + "' >'" + dynamic + "'"), 0);
  EXPECT_NE(Slurp(dynamic).find("[$ORIGIN/../lib/zonda]"), std::string::npos) << Slurp(dynamic);
}

// --help and --version answer with no display (no Qt platform at all).
TEST_F(Installed, EveryProgramAnswersHelpWithoutAWindow) {
  struct Case {
    const char* program;
    const char* arg;
    const char* says;
  };
  const Case cases[] = {{"zonda", "--help", "--import-data DIR"},   {"zonda", "--version", "zonda 0."},
                        {"zonda-engine", "--help", "usage: zonda-engine"}, {"zonda-analyse", "--help", "usage:"},
                        {"zonda-decode", "--help", "usage: zonda-decode"}, {"zonda-tags", "--help", "usage: zonda-tags"},
                        {"zonda-skinview", "--help", "usage: zonda-skinview"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arg);
    const std::string out = work_.file("out.txt");
    const int status = test::Run("env -i HOME='" + home_.string() + "' ASAN_OPTIONS=detect_leaks=0 '" +
                           (prefix_ / "bin" / c.program).string() + "' " + c.arg + " >'" + out + "' 2>&1");
    EXPECT_EQ(status, 0) << Slurp(out);
    EXPECT_NE(Slurp(out).find(c.says), std::string::npos) << Slurp(out);
  }
}

// An ordinary user's first start seeds their data folder; "zonda FILE" while
// it runs loads FILE into its deck A (the previous track's song settings are
// written then, the new one's at exit); nothing lands in the installation.
TEST_F(Installed, AUsersDataGoesToTheirFolderAndFilesOpenInTheRunningProgram) {
  const fs::path one = Track("one.wav"), two = Track("two.wav");
  const auto before = Snapshot(prefix_);
  const std::vector<std::string> env = UserEnvironment(home_);
  TUserProcess zonda((prefix_ / "bin/zonda").string(), {one.string()}, env);
  ASSERT_TRUE(WaitUntilUp(zonda, Settings())) << zonda.Stderr();
  for (const char* f : {"lists/lists.ssa", "lists/list1.lst", "lists/list2.lst", "lists/default.lst"}) {
    EXPECT_EQ(Slurp(UserData() / f), Slurp(prefix_ / "share/zonda" / f)) << f << " seeded from the shipped copy";
  }
  {
    TUserProcess openWith((prefix_ / "bin/zonda").string(), {two.string()}, env);
    const int status = openWith.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << openWith.Stderr();
  }
  kill(zonda.Pid(), SIGTERM);
  const int status = zonda.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << zonda.Stderr();
  EXPECT_EQ(WEXITSTATUS(status), 0) << zonda.Stderr();
  EXPECT_EQ(zonda.Stderr().find("not saved"), std::string::npos) << zonda.Stderr();
  const std::string songs = Slurp(UserData() / "songinfo.ssa");
  EXPECT_TRUE(SongInfoHas(songs, "one.wav")) << "saved when two.wav was opened";
  EXPECT_TRUE(SongInfoHas(songs, "two.wav")) << "deck A held the opened file at exit";
  EXPECT_TRUE(fs::exists(UserData() / "shortcuts/lastest_shortcuts.xml"));
  EXPECT_TRUE(Snapshot(prefix_) == before) << "the installation was written to";
}

// --import-data takes an earlier portable tree over after a first start that
// changed nothing (the files it replaces are kept aside), says what it
// copied, and refuses once the user's folder holds data of its own.
TEST_F(Installed, ImportDataTakesOverAPortableTreeWhenAsked) {
  const fs::path old = work_.path() / "old";
  fs::create_directories(old / "lists");
  for (const char* f : {"lists.ssa", "list1.lst", "list2.lst", "default.lst"}) {
    fs::copy_file(prefix_ / "share/zonda/lists" / f, old / "lists" / f);
  }
  std::ofstream(old / "songinfo.ssa", std::ios::binary) << std::string(1, '\x07') << "old.mp3" << std::string(92, '\0');
  GiveToUser(old);
  const std::vector<std::string> env = UserEnvironment(home_);
  {  // A first start and exit: the lists and the shortcut file are written.
    TUserProcess zonda((prefix_ / "bin/zonda").string(), {}, env);
    ASSERT_TRUE(WaitUntilUp(zonda, Settings())) << zonda.Stderr();
    kill(zonda.Pid(), SIGTERM);
    const int status = zonda.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << zonda.Stderr();
    ASSERT_TRUE(fs::exists(UserData() / "shortcuts/lastest_shortcuts.xml"));
  }
  const std::string ownShortcuts = Slurp(UserData() / "shortcuts/lastest_shortcuts.xml");
  {
    TUserProcess import((prefix_ / "bin/zonda").string(), {"--import-data", old.string()}, env);
    const int status = import.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << import.Stderr();
  }
  EXPECT_EQ(Slurp(UserData() / "songinfo.ssa"), Slurp(old / "songinfo.ssa"));
  EXPECT_EQ(Slurp(UserData() / "lists/lists.ssa"), Slurp(old / "lists/lists.ssa"));
  bool keptAside = false;
  for (const auto& e : fs::directory_iterator(UserData())) {
    if (e.path().filename().string().rfind("replaced-", 0) == 0) {
      keptAside = fs::exists(e.path() / "lists/lists.ssa");
    }
  }
  EXPECT_TRUE(keptAside) << "the replaced files are kept";
  EXPECT_EQ(Slurp(UserData() / "shortcuts/lastest_shortcuts.xml"), ownShortcuts) << "the old tree had none";
  TUserProcess again((prefix_ / "bin/zonda").string(), {"--import-data", old.string()}, env);
  const int status = again.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(again.Stderr().find("already holds song settings"), std::string::npos) << again.Stderr();
}

// A portable tree its user cannot write: at exit every file that could not be
// saved is named with its reason, and the program waits for Retry or
// Discard; once the folder can be written, Retry (here: the next signal)
// saves them all.
TEST_F(Installed, ReadOnlyPortableTreeSaysWhatItCannotSaveAndSavesOnRetry) {
  const char* tree = std::getenv("ZONDA_PROGRAM_DIR");
  ASSERT_NE(tree, nullptr);
  const fs::path portable = work_.path() / "portable";
  fs::copy(tree, portable, fs::copy_options::recursive);
  fs::remove(portable / "songinfo.ssa");
  test::Run("chmod -R a-w,a+rX '" + portable.string() + "'");  // nobody (or its own user) cannot write
  const fs::path track = Track("song.wav");
  const std::vector<std::string> env = UserEnvironment(home_);
  TUserProcess zonda((portable / "zonda").string(), {"--deck-a", track.string()}, env);
  ASSERT_TRUE(WaitUntilUp(zonda, Settings())) << zonda.Stderr();
  kill(zonda.Pid(), SIGTERM);
  ASSERT_TRUE(zonda.ReadUntilText("zonda: waiting for Retry or Discard")) << zonda.Stderr();
  const std::string said = zonda.Stderr();
  for (const std::string& file : {(portable / "lists/lists.ssa").string(), (portable / "songinfo.ssa").string(),
                                  (portable / "shortcuts/lastest_shortcuts.xml").string()}) {
    EXPECT_NE(said.find(file), std::string::npos) << file << " is not named in:\n" << said;
  }
  EXPECT_NE(said.find("Permission denied"), std::string::npos);
  EXPECT_FALSE(fs::exists(portable / "songinfo.ssa"));
  // The user makes the folder theirs and answers Retry.
  GiveToUser(portable);
  test::Run("chmod -R u+w '" + portable.string() + "'");
  kill(zonda.Pid(), SIGTERM);
  const int status = zonda.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << zonda.Stderr();
  EXPECT_EQ(WEXITSTATUS(status), 0) << zonda.Stderr();
  EXPECT_EQ(zonda.Stderr().find("discarded"), std::string::npos);
  EXPECT_TRUE(SongInfoHas(Slurp(portable / "songinfo.ssa"), "song.wav"));
  EXPECT_TRUE(fs::exists(portable / "shortcuts/lastest_shortcuts.xml"));
}

// In the program itself, over a system installation: a new list with a song,
// a learned key and a hot cue come back after a restart, from the user's
// folder, and the installation stays as installed.
TEST_F(Installed, ListsSongMemoryAndALearnedShortcutSurviveARestart) {
  App();
  const fs::path track = Track("cue.wav", 20);
  const std::string portableTree = std::getenv("ZONDA_PROGRAM_DIR") ? std::getenv("ZONDA_PROGRAM_DIR") : "";
  const fs::path data = work_.path() / "data", config = work_.path() / "config";
  setenv("ZONDA_PROGRAM_DIR", (prefix_ / "bin").c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("ZONDA_AUDIO", "null", 1);
  ResetProgramDirForTests();
  ASSERT_TRUE(IsSystemInstallation());
  const auto before = Snapshot(prefix_);
  const auto close = [](TZondaApp& z) {
    z.MainForm()->ClosingConfirmed = true;
    z.MainForm()->close();
  };
  TStartOptions options;
  options.DeckAFile = track.string();
  {
    TZondaApp z;
    ASSERT_EQ(z.Start(options), -1);
    TSoundSource& a = *z.Deck(0);
    ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && a.LoadAnnounced.load(); }));
    a.CueSlots[3].store(123456);
    z.MainForm()->Lists().NewList("Friday");
    z.MainForm()->Lists().AddFiles({QString::fromStdString(track.string())});
    TActionTables& t = *z.Actions();
    t.Button(t.FindButtonAction("decka_play_pause")).Key = 0x50;  // P
    close(z);
  }
  EXPECT_TRUE(fs::exists(data / "Zonda/songinfo.ssa"));
  EXPECT_TRUE(fs::exists(data / "Zonda/lists/lists.ssa"));
  EXPECT_TRUE(fs::exists(data / "Zonda/shortcuts/lastest_shortcuts.xml"));
  {
    TZondaApp z;
    ASSERT_EQ(z.Start(options), -1);
    TSoundSource& a = *z.Deck(0);
    ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && a.LoadAnnounced.load(); }));
    EXPECT_EQ(a.CueSlots[3].load(), 123456) << "the hot cue from the song settings";
    TActionTables& t = *z.Actions();
    EXPECT_EQ(t.Button(t.FindButtonAction("decka_play_pause")).Key, 0x50) << "the learned key";
    TListeQZ& view = z.MainForm()->Lists().View();
    bool found = false;
    for (int i = 1; i <= view.ListCount(); ++i) found = found || view.GetList(i)->Name == "Friday";
    EXPECT_TRUE(found) << "the new list";
    int rows = 0;  // History is emptied at exit: the song is in the list it was added to
    for (int i = 1; i <= view.ListCount(); ++i) {
      TLista& l = *view.GetList(i);
      for (int r = 1; r <= l.RowCount(); ++r) rows += std::string(l.GetCell(r, ColPath)) == track.string();
    }
    EXPECT_GE(rows, 1) << "the added song";
    close(z);
  }
  EXPECT_TRUE(Snapshot(prefix_) == before) << "the installation was written to";
  unsetenv("XDG_DATA_HOME");
  setenv("ZONDA_PROGRAM_DIR", portableTree.c_str(), 1);
  ResetProgramDirForTests();
}

}  // namespace
}  // namespace zonda::test
