// What the program writes at exit for its user, when it cannot be written:
// the question names every file with its reason; Retry writes them once the
// obstacle is gone, Discard ends without them and says so. The obstacle here
// is a folder standing where a file goes, which stops root as well.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/MainForm.h"
#include "app/ZondaApp.h"
#include "engine/SongSettings.h"
#include "engine/SoundSource.h"
#include "tests/app/ProgramTestSupport.h"

namespace zonda::test {
namespace {

namespace fs = std::filesystem;

// A folder (with a file inside, so a rename cannot replace it) where `file` goes.
void Obstruct(const fs::path& file) {
  fs::remove(file);
  fs::create_directories(file);
  std::ofstream(file / "in-the-way") << "x";
}

struct Answer {
  QString text;       // the question's text
  bool asked = false;
};

// Answers the save question with `button` once it shows, after `before` ran.
template <class Before>
void AnswerSaveQuestion(QMessageBox::StandardButton button, Answer& answer, Before before) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, button, &answer, before] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != "SaveProblems") return;
    timer->stop();
    timer->deleteLater();
    answer.asked = true;
    answer.text = box->text();
    before();
    box->button(button)->click();
  });
  timer->start(10);
}

class ExitSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    setenv("ZONDA_AUDIO", "null", 1);
    track_ = inst_.File("song.wav");
    WriteDeckWav(track_, SineStereo(44100 * 5, 440, 440, 0.5));
    ForgetUnsavedSongRecords();
  }
  // Starts with the track on deck A, then makes the three kinds of user file unwritable.
  void StartAndObstruct(TZondaApp& z) {
    TStartOptions options;
    options.DeckAFile = track_;
    ASSERT_EQ(z.Start(options), -1);
    ASSERT_TRUE(WaitFor([&] { return z.Deck(0)->LoadOk.load() && z.Deck(0)->LoadAnnounced.load(); }));
    for (const fs::path& f : Files()) Obstruct(f);
  }
  std::vector<fs::path> Files() const {
    const fs::path tree(inst_.Tree());
    return {tree / "songinfo.ssa", tree / "lists/lists.ssa", tree / "shortcuts/lastest_shortcuts.xml"};
  }
  void Clear() const {
    for (const fs::path& f : Files()) fs::remove_all(f);
  }
  static void Close(TZondaApp& z) {
    z.MainForm()->ClosingConfirmed = true;
    z.MainForm()->close();
  }

  TInstallation inst_{{"songinfo.ssa"}};
  std::string track_;
};

TEST_F(ExitSaves, TheQuestionNamesEachFileAndRetryWritesThemOnceTheyCanBe) {
  TZondaApp z;
  StartAndObstruct(z);
  Answer answer;
  AnswerSaveQuestion(QMessageBox::Retry, answer, [this] { Clear(); });
  Close(z);
  ASSERT_TRUE(answer.asked) << "no question";
  for (const fs::path& f : Files()) {
    EXPECT_TRUE(answer.text.contains(QString::fromStdString(f.string()))) << f << " not named in\n"
                                                                          << answer.text.toStdString();
    EXPECT_TRUE(fs::is_regular_file(f)) << f << " written on Retry";
  }
  EXPECT_TRUE(answer.text.contains("Is a directory")) << answer.text.toStdString();
  const auto songs = ReadAll((fs::path(inst_.Tree()) / "songinfo.ssa").string());
  ASSERT_EQ(songs.size(), 100u);
  EXPECT_EQ(std::string(songs.begin() + 1, songs.begin() + 9), "song.wav");
  EXPECT_TRUE(UnsavedSongRecords().empty());
  EXPECT_FALSE(z.EngineRunning());
}

TEST_F(ExitSaves, DiscardEndsWithoutTheFiles) {
  TZondaApp z;
  StartAndObstruct(z);
  Answer answer;
  AnswerSaveQuestion(QMessageBox::Discard, answer, [] {});
  Close(z);
  ASSERT_TRUE(answer.asked) << "no question";
  EXPECT_FALSE(z.EngineRunning());
  EXPECT_TRUE(UnsavedSongRecords().empty()) << "given up";
  EXPECT_TRUE(fs::is_directory(fs::path(inst_.Tree()) / "songinfo.ssa")) << "nothing written over";
}

}  // namespace
}  // namespace zonda::test
