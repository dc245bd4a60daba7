#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ProgramDir.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

TEST(ProgramDir, HonoursEnvironmentAndJoinsDesignSuffixes) {
  ::setenv("ZONDA_PROGRAM_DIR", "/opt/zonda/", 1);
  ResetProgramDirForTests();
  EXPECT_EQ(ProgramDir(), "/opt/zonda");
  EXPECT_EQ(ProgramPath("\\lists\\lists.ssa"), "/opt/zonda/lists/lists.ssa");
  EXPECT_EQ(ProgramPath("/skins"), "/opt/zonda/skins");
  EXPECT_EQ(ProgramPath("songinfo.ssa"), "/opt/zonda/songinfo.ssa");
}

TEST(ProgramDir, DefaultsToTheExecutableFolder) {
  ::unsetenv("ZONDA_PROGRAM_DIR");
  ResetProgramDirForTests();
  EXPECT_FALSE(ProgramDir().empty());
  EXPECT_NE(ProgramDir().back(), '/');
  EXPECT_NE(ProgramDir().find("tests"), std::string::npos);
}


void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A system installation: bin/ beside share/zonda, the user's data in XDG_DATA_HOME.
class SystemLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_.path() / "usr/bin");
    WriteText(root_.path() / "usr/share/zonda/lists/lists.ssa", "shipped index");
    WriteText(root_.path() / "usr/share/zonda/lists/list1.lst", "shipped list 1");
    WriteText(root_.path() / "usr/share/zonda/lists/list3.lst", "shipped list 3");
    WriteText(root_.path() / "usr/share/zonda/lists/default.lst", "template");
    WriteText(root_.path() / "usr/share/zonda/shortcuts/default_shortcuts.xml", "<shortcuts/>");
    ::setenv("ZONDA_PROGRAM_DIR", (root_.path() / "usr/bin").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_.path() / "data").c_str(), 1);
    ResetProgramDirForTests();
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("ZONDA_PROGRAM_DIR");
    ResetProgramDirForTests();
  }
  std::string Root() const { return root_.path().string(); }
  std::filesystem::path User() const { return root_.path() / "data/Zonda"; }
  test::TempDir root_;
};

TEST_F(SystemLayout, EachKindOfFileResolvesToItsFolder) {
  ASSERT_TRUE(IsSystemInstallation());
  const std::string r = Root();
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"\\lists\\lists.ssa", r + "/data/Zonda/lists/lists.ssa"},
      {"/lists", r + "/data/Zonda/lists"},
      {"\\songinfo.ssa", r + "/data/Zonda/songinfo.ssa"},
      {"/shortcuts/lastest_shortcuts.xml", r + "/data/Zonda/shortcuts/lastest_shortcuts.xml"},
      {"/recordings", r + "/data/Zonda/recordings"},
      {"/libilvex.so", r + "/usr/lib/zonda/libilvex.so"},
      {"/libquelmo.so", r + "/usr/lib/zonda/libquelmo.so"},
      {"/effects", r + "/usr/lib/zonda/effects"},
      {"/effects/echo.so", r + "/usr/lib/zonda/effects/echo.so"},
      {"/zonda", r + "/usr/bin/zonda"},
      {"/skins", r + "/usr/share/zonda/skins"},
      {"/languages/english.xml", r + "/usr/share/zonda/languages/english.xml"},
      {"/exclude_plugins.txt", r + "/usr/share/zonda/exclude_plugins.txt"},
      {"/zonda.url", r + "/usr/share/zonda/zonda.url"},
      {"/manual.pdf", r + "/usr/share/zonda/manual.pdf"},
      {"/listsx", r + "/usr/share/zonda/listsx"},
  };
  for (const auto& [suffix, expected] : cases) EXPECT_EQ(ProgramPath(suffix), expected) << suffix;
}

TEST_F(SystemLayout, HomeDefaultsToDotLocalShare) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/dj", 1);
  ResetProgramDirForTests();
  EXPECT_EQ(UserDataDir(), "/home/dj/.local/share/Zonda");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);  // not absolute: ignored, as the XDG rules say
  ResetProgramDirForTests();
  EXPECT_EQ(UserDataDir(), "/home/dj/.local/share/Zonda");
  ::setenv("HOME", home.c_str(), 1);
}

TEST_F(SystemLayout, FirstStartSeedsTheUsersFolderAndNeverOverwritesIt) {
  std::string error;
  ASSERT_TRUE(PrepareUserDataDir(&error)) << error;
  EXPECT_EQ(ReadText(User() / "lists/list1.lst"), "shipped list 1");
  EXPECT_EQ(ReadText(User() / "lists/default.lst"), "template");
  EXPECT_EQ(ReadText(User() / "shortcuts/default_shortcuts.xml"), "<shortcuts/>");
  EXPECT_TRUE(std::filesystem::is_directory(User() / "recordings"));
  WriteText(User() / "lists/list1.lst", "my list");
  std::filesystem::remove(User() / "lists/default.lst");
  ASSERT_TRUE(PrepareUserDataDir(&error)) << error;
  EXPECT_EQ(ReadText(User() / "lists/list1.lst"), "my list") << "the user's file stays";
  EXPECT_EQ(ReadText(User() / "lists/default.lst"), "template") << "a missing one comes back";
}

TEST_F(SystemLayout, UnwritableDataHomeIsReported) {
  WriteText(root_.path() / "data", "a file where the folder should be");
  std::string error;
  EXPECT_FALSE(PrepareUserDataDir(&error));
  EXPECT_NE(error.find(User().string()), std::string::npos) << error;
}

// The import copies the earlier tree's user files and nothing else; what it
// replaces, and seeded lists the earlier tree lacks, are kept aside.
TEST_F(SystemLayout, ImportTakesOverAPortableTreeKeepingWhatItReplaces) {
  const std::filesystem::path old = root_.path() / "old";
  WriteText(old / "lists/lists.ssa", "old index");
  WriteText(old / "lists/list1.lst", "old list 1");
  WriteText(old / "lists/list2.lst", "old list 2");
  WriteText(old / "lists/default.lst", "old template");
  WriteText(old / "songinfo.ssa", std::string(100, 'x'));
  WriteText(old / "shortcuts/lastest_shortcuts.xml", "<old/>");
  WriteText(old / "skins/mine.xml", "not user data");
  ASSERT_TRUE(PrepareUserDataDir());
  WriteText(User() / "shortcuts/lastest_shortcuts.xml", "<mine/>");
  std::vector<std::string> copied;
  std::string backup, error;
  ASSERT_TRUE(ImportUserData(old.string(), &copied, &backup, &error)) << error;
  EXPECT_EQ(copied, (std::vector<std::string>{"lists/default.lst", "lists/list1.lst", "lists/list2.lst",
                                              "lists/lists.ssa", "songinfo.ssa", "shortcuts/lastest_shortcuts.xml"}));
  EXPECT_EQ(ReadText(User() / "lists/list2.lst"), "old list 2");
  EXPECT_EQ(ReadText(User() / "songinfo.ssa"), std::string(100, 'x'));
  EXPECT_EQ(ReadText(User() / "shortcuts/lastest_shortcuts.xml"), "<old/>");
  EXPECT_FALSE(std::filesystem::exists(User() / "lists/list3.lst")) << "a seeded list the old tree lacks";
  EXPECT_FALSE(std::filesystem::exists(User() / "skins"));
  const std::filesystem::path aside(backup);
  ASSERT_EQ(aside.parent_path(), User());
  EXPECT_EQ(aside.filename().string().rfind("replaced-", 0), 0u) << backup;
  EXPECT_EQ(ReadText(aside / "shortcuts/lastest_shortcuts.xml"), "<mine/>");
  EXPECT_EQ(ReadText(aside / "lists/list1.lst"), "shipped list 1");
  EXPECT_EQ(ReadText(aside / "lists/list3.lst"), "shipped list 3");
  EXPECT_FALSE(std::filesystem::exists(aside / "shortcuts/default_shortcuts.xml")) << "not replaced: stays";
  EXPECT_EQ(ReadText(User() / "shortcuts/default_shortcuts.xml"), "<shortcuts/>");
}

TEST_F(SystemLayout, ImportRefusesAFolderWithoutZondaData) {
  std::vector<std::string> copied;
  std::string error;
  std::string backup;
  EXPECT_FALSE(ImportUserData(Root() + "/nowhere", &copied, &backup, &error));
  EXPECT_NE(error.find("no lists"), std::string::npos) << error;
  ASSERT_TRUE(PrepareUserDataDir());
  EXPECT_FALSE(ImportUserData(User().string(), &copied, &backup, &error)) << "the data folder itself";
  EXPECT_TRUE(copied.empty());
}

TEST(ProgramDir, ATreeWithoutShareZondaIsPortable) {
  test::TempDir tree;
  std::filesystem::create_directories(tree.path() / "bin");  // a bin/ alone is not the system layout
  ::setenv("ZONDA_PROGRAM_DIR", (tree.path() / "bin").c_str(), 1);
  ResetProgramDirForTests();
  EXPECT_FALSE(IsSystemInstallation());
  EXPECT_EQ(UserDataDir(), ProgramDir());
  EXPECT_EQ(ProgramPath("/lists/lists.ssa"), (tree.path() / "bin/lists/lists.ssa").string());
  EXPECT_EQ(ProgramPath("/libilvex.so"), (tree.path() / "bin/libilvex.so").string());
  EXPECT_TRUE(PrepareUserDataDir()) << "nothing to prepare";
  EXPECT_FALSE(std::filesystem::exists(tree.path() / "bin/recordings"));
  ::unsetenv("ZONDA_PROGRAM_DIR");
  ResetProgramDirForTests();
}

}  // namespace
}  // namespace zonda
