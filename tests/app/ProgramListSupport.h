#pragma once
// The running program's song list in tests: a fixture that keeps one
// installation for the whole suite, the shown list and its row menu, and the
// wait for a deck's key.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "app/ZondaApp.h"
#include "engine/SoundSource.h"
#include "lists/SongListTemplate.h"
#include "lists/ui/ListeQZ.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {

// The program on the null device, started for each test and closed after
// it; one installation for the suite, so the grid store stays in the user
// data folder the program first opened. A test may restart it.
class TSuiteProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { inst_ = new TInstallation(); }
  static void TearDownTestSuite() {
    delete inst_;
    inst_ = nullptr;
  }
  void SetUp() override {
    App();
    setenv("ZONDA_AUDIO", "null", 1);
    StartProgram();
  }
  void TearDown() override { StopProgram(); }
  void StartProgram() {
    app_ = std::make_unique<TZondaApp>();
    ASSERT_EQ(app_->Start({}), -1);
    started_ = true;
  }
  void StopProgram() {
    if (started_) {
      Form().ClosingConfirmed = true;
      Form().close();
    }
    started_ = false;
    app_.reset();
  }
  TMainForm& Form() { return *app_->MainForm(); }

  inline static TInstallation* inst_ = nullptr;
  TempDir dir_;
  std::unique_ptr<TZondaApp> app_;
  bool started_ = false;
};

// A fixture base (with Form()) and the song list of its program.
template <class TBase>
class TWithSongList : public TBase {
 protected:
  TMainFormLists& Lists() { return this->Form().Lists(); }
  TListeQZ& View() { return Lists().View(); }
  TLista& Shown() { return View().Shown(); }
  // The files as rows of the shown list, emptied first.
  void ShowSongs(const std::vector<std::string>& files) {
    Shown().ClearRows();
    QStringList list;
    for (const std::string& f : files) list << QString::fromStdString(f);
    Lists().AddFiles(list);
    ASSERT_EQ(Shown().RowCount(), static_cast<int>(files.size()));
  }
  // Right-click on the row shown at `line`, then the entry of the open row
  // menu captioned with the language text `key`; nullptr (the test failed)
  // when there is none.
  QAction* RowMenuEntry(int line, const char* key) {
    const QRect row = View().RowRect(line);
    EXPECT_FALSE(row.isEmpty()) << "row " << line << " is not shown";
    QTest::mouseClick(&View(), Qt::RightButton, {}, row.center());
    QMenu& menu = Lists().RowMenu();
    EXPECT_TRUE(WaitFor([&] { return menu.isVisible(); }));
    const QString caption = QString::fromStdString(this->Form().LanguageText(key, ""));
    EXPECT_FALSE(caption.isEmpty()) << key;
    QAction* entry = nullptr;
    for (QAction* a : menu.actions())
      if (!caption.isEmpty() && a->text() == caption) entry = a;
    EXPECT_NE(entry, nullptr) << "no " << key << " entry (" << caption.toStdString() << ") in the row menu";
    return entry;
  }
};

// Waits until the deck has found (or read from the store) its track's key.
inline bool WaitForKey(const TSoundSource& deck, int ms) {
  return WaitFor([&] { return deck.KeyState.load() == static_cast<int32_t>(TSoundSource::TKeyState::Ready); }, ms);
}

// Picks a combo box item with the arrow keys, as a user does.
inline void KeyTo(QComboBox* box, int index) {
  ASSERT_NE(box, nullptr);
  box->setFocus();
  for (int guard = 0; box->currentIndex() < index && guard < 20; ++guard) QTest::keyClick(box, Qt::Key_Down);
  for (int guard = 0; box->currentIndex() > index && guard < 20; ++guard) QTest::keyClick(box, Qt::Key_Up);
  ASSERT_EQ(box->currentIndex(), index);
}

}  // namespace zonda::test
