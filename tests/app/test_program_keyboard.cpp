// Keyboard shortcuts in the real program (offscreen, null device): learned
// letter and digit keys act only while the main window has the focus and no
// search runs, so typing reaches the search box, the list name boxes, the
// tag editor, the BPM dialog and the configuration window; keys are learned
// and matched by their physical place whatever the layout; the shortcut
// files of earlier versions load; Defaults and the Load/Save dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/ConfigurationDialog.h"
#include "app/EditBPMForm.h"
#include "app/KeyboardHook.h"
#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "app/ZondaApp.h"
#include "engine/SoundSource.h"
#include "lists/SongListTemplate.h"
#include "lists/tags/TagEdit.h"
#include "lists/tags/ui/TfileTAG.h"
#include "lists/ui/ListeQZ.h"
#include "skin/ActionTables.h"
#include "skin/ui/TSKINTreeNode.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/Require.h"

namespace zonda::test {
namespace {

namespace fs = std::filesystem;

// X11 key codes (evdev + 8) of physical keys, named by what a US keyboard prints.
constexpr uint32_t kScan1 = 10, kScan2 = 11, kScan3 = 12, kScan7 = 16, kScanMinus = 20, kScanQ = 24, kScanY = 29,
                   kScanBracketLeft = 34, kScanBracketRight = 35, kScanSemicolon = 47, kScanApostrophe = 48,
                   kScanGrave = 49, kScanM = 58, kScanSlash = 61, kScanLess = 94;

// Runs `act` on the next modal dialog; the event loop keeps turning meanwhile.
class TOnModal {
 public:
  explicit TOnModal(std::function<void(QWidget*)> act) : act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (w == nullptr || done_) return;
      done_ = true;
      timer_.stop();
      act_(w);
    });
    timer_.start(10);
  }
  bool Done() const { return done_; }

 private:
  std::function<void(QWidget*)> act_;
  QTimer timer_;
  bool done_ = false;
};

// The program with a song list to search and shortcuts on letters and digits
// whose effect shows: kill switches, and steps of three sliders.
class ProgramKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    setenv("ZONDA_AUDIO", "null", 1);
    inst_ = std::make_unique<TInstallation>();
    z_ = std::make_unique<TZondaApp>();
    ASSERT_EQ(z_->Start({}), -1);
    form_ = z_->MainForm();
    ASSERT_NE(form_, nullptr);
  }
  void TearDown() override {
    if (form_ != nullptr) {
      form_->ClosingConfirmed = true;
      form_->close();
    }
    z_.reset();
    inst_.reset();
  }

  TActionTables& T() { return *z_->Actions(); }
  TButtonAction& Button(const char* name) { return T().Button(T().FindButtonAction(name)); }
  TSliderAction& Slider(const char* name) { return T().Slider(T().FindSliderAction(name)); }

  void LearnLettersAndDigits() {
    // Only these keys: none of the shipped ones beside them.
    for (TButtonAction& b : T().Buttons()) b.Key = 0;
    for (TSliderAction& a : T().Sliders()) a.DecreaseKey = a.IncreaseKey = 0;
    Button("decka_kill_low").Key = 'K';
    Button("decka_kill_mid").Key = 'D';
    Button("deckb_kill_high").Key = '3';
    Slider("crossfader").DecreaseKey = 'E';
    Slider("crossfader").IncreaseKey = 'R';
    Slider("decka_volume").DecreaseKey = '1';
    Slider("decka_volume").IncreaseKey = '2';
    Slider("deckb_volume").DecreaseKey = 'N';
    Slider("deckb_volume").IncreaseKey = 'Y';
    // Middle values, so a step either way shows.
    for (const char* s : {"crossfader", "decka_volume", "deckb_volume"}) {
      TSliderAction& a = Slider(s);
      a.SetValue((a.Minimum() + a.Maximum()) / 2);
    }
  }
  // Everything a learned key could have changed.
  std::vector<int> Effects() {
    return {Button("decka_kill_low").Selected(), Button("decka_kill_mid").Selected(),
            Button("deckb_kill_high").Selected(), Slider("crossfader").Value(), Slider("decka_volume").Value(),
            Slider("deckb_volume").Value()};
  }

  // The main window active, as a user clicking into it leaves it.
  void FocusMain() {
    form_->setEnabled(true);
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_, 30000));
  }
  // Where the window system delivers keys of the main window.
  QWidget* MainTarget() {
    QWidget* f = QApplication::focusWidget();
    return f != nullptr && f->window() == form_ ? f : form_;
  }

  // A key as an X11 keyboard delivers it: its scan code, its Qt key and the
  // text of the layout.
  static void SendKey(QWidget* to, QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods, uint32_t scan,
                      const QString& text) {
    QKeyEvent e(type, qtKey, mods, scan, 0, 0, type == QEvent::KeyPress ? text : QString());
    QApplication::sendEvent(to, &e);
  }
  static void ClickKey(QWidget* to, int qtKey, Qt::KeyboardModifiers mods, uint32_t scan, const QString& text) {
    SendKey(to, QEvent::KeyPress, qtKey, mods, scan, text);
    SendKey(to, QEvent::KeyRelease, qtKey, mods, scan, text);
  }

  // The configuration window on its MIDI / Shortcuts page.
  QTableWidget* OpenShortcutsPage() {
    ClickSkinButton(*z_, "menu");
    TConfiguration& cfg = *z_->Configuration();
    auto* pages = cfg.findChild<QTabWidget*>("CfgPageControl");
    QTabBar* bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QTest::qWait(50);  // the page lays its table out
    return cfg.findChild<QTableWidget*>("ActionsShortcutsList");
  }
  void SelectRow(QTableWidget* table, int row) {
    table->scrollToItem(table->item(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, 0)).center());
    ASSERT_EQ(table->currentRow(), row);
  }
  int ButtonRow(const char* name) { return int(T().Sliders().size()) + T().FindButtonAction(name); }
  void ClickConfigButton(const char* name) {
    QTest::mouseClick(z_->Configuration()->findChild<QPushButton*>(name), Qt::LeftButton);
  }

  std::unique_ptr<TInstallation> inst_;
  std::unique_ptr<TZondaApp> z_;
  TMainForm* form_ = nullptr;
};

TEST_F(ProgramKeyboard, TypingReachesTextFieldsAndTheMainWindowStillTakesShortcuts) {
  LearnLettersAndDigits();
  TMainFormLists& lists = form_->Lists();
  // Two songs to search in; "search_next" on F3 acts even in the search box.
  const std::string one = inst_->File("kern one.wav"), two = inst_->File("kern two.wav");
  WriteDeckWav(one, SineStereo(4410, 440, 440, 0.5));
  WriteDeckWav(two, SineStereo(4410, 440, 440, 0.5));
  lists.AddFiles({QString::fromStdString(one), QString::fromStdString(two)});
  ASSERT_EQ(lists.View().Shown().RowCount(), 2);
  Button("search_next").Key = 0x72;
  FocusMain();
  const std::vector<int> before = Effects();
  const QString typed = "kern 123 dyn";

  // The search box: a click starts the search, the text arrives, F3 finds the next match.
  QLineEdit& search = lists.SearchBox();
  ASSERT_TRUE(search.isVisible()) << "the skin places the search box";
  QTest::mouseClick(&search, Qt::LeftButton);
  ASSERT_TRUE(lists.SearchMode());
  QTest::keyClicks(&search, "kern");
  EXPECT_EQ(search.text().toStdString(), "kern");
  EXPECT_EQ(lists.View().Shown().CursorRow(0), 1);
  QTest::keyClick(&search, Qt::Key_F3);
  EXPECT_EQ(lists.View().Shown().CursorRow(0), 2) << "the search_next shortcut works in search mode";
  QTest::keyClicks(&search, " 123 dyn");
  EXPECT_EQ(search.text().toStdString(), typed.toStdString());
  EXPECT_EQ(Effects(), before);
  QTest::keyClick(&search, Qt::Key_Escape);
  EXPECT_FALSE(lists.SearchMode());

  // The new-list box, then the rename box of that list.
  QString seen;
  auto typeInto = [&](const QString& text) {
    return [&seen, text](QWidget* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      edit->selectAll();
      QTest::keyClicks(edit, text);
      seen = edit->text();
      QTest::keyClick(edit, Qt::Key_Return);
    };
  };
  {
    TOnModal answer(typeInto(typed));
    lists.Browser()->OnMenuCommand("new");
    EXPECT_TRUE(answer.Done());
  }
  EXPECT_EQ(seen.toStdString(), typed.toStdString());
  TListeQZ& view = lists.View();
  int made = 0;
  for (int n = 5; n <= view.ListCount(); ++n)
    if (view.GetList(n)->Name == typed.toStdString()) made = n;
  ASSERT_GT(made, 0) << "the typed name names the new list";
  EXPECT_EQ(Effects(), before);
  lists.Browser()->SelectRow(lists.Browser()->RowOfNode(view.GetList(made)->BrowserId));
  {
    TOnModal answer(typeInto("dark 321"));
    lists.Browser()->OnMenuCommand("rename");
    EXPECT_TRUE(answer.Done());
  }
  EXPECT_EQ(seen.toStdString(), "dark 321");
  EXPECT_EQ(view.GetList(made)->Name, "dark 321");
  EXPECT_EQ(Effects(), before);

  // The BPM dialog.
  form_->EditBPM(0);
  TEditBPMform& bpm = form_->EditBPMform();
  ASSERT_TRUE(bpm.isVisible());
  bpm.BPMeditval->clear();
  QTest::keyClicks(bpm.BPMeditval, "123");
  EXPECT_EQ(bpm.BPMeditval->text().toStdString(), "123");
  EXPECT_EQ(Effects(), before);
  QTest::keyClick(bpm.BPMeditval, Qt::Key_Escape);

  // The tag editor.
  {
    const std::string song = inst_->File("tagged.mp3");
    {
      std::ofstream(song, std::ios::binary) << std::string(1024, '\0');
    }
    TTagEdit tags;
    tags.Title = "Old";
    ASSERT_TRUE(SaveTagEdit(song, tags));
    lists.AddFiles({QString::fromStdString(song)});
    lists.ContextRow = lists.View().Shown().RowCount();
    lists.TagInfo();
    TfileTAG* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* t = qobject_cast<TfileTAG*>(w)) editor = t;
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitFor([&] { return editor->isVisible() && editor->Loaded(); }));
    editor->TitleEdit->selectAll();
    QTest::keyClicks(editor->TitleEdit, typed);
    EXPECT_EQ(editor->TitleEdit->text().toStdString(), typed.toStdString());
    EXPECT_EQ(Effects(), before);
    editor->hide();
  }

  // The configuration window: a letter typed into a list box picks its item.
  {
    OpenShortcutsPage();
    QComboBox* knob = z_->Configuration()->Combo("AssignKnobA");
    ASSERT_NE(knob, nullptr);
    knob->setFocus();
    knob->setCurrentIndex(0);
    QTest::keyClick(knob, Qt::Key_D);
    EXPECT_TRUE(knob->currentText().startsWith("deck")) << knob->currentText().toStdString();
    EXPECT_EQ(Effects(), before);
    ClickConfigButton("OK");
  }

  // The main window focused: every learned key acts.
  FocusMain();
  const struct {
    Qt::Key key;
    size_t effect;
  } acting[] = {{Qt::Key_K, 0}, {Qt::Key_D, 1}, {Qt::Key_3, 2}, {Qt::Key_E, 3}, {Qt::Key_R, 3},
                {Qt::Key_1, 4}, {Qt::Key_2, 4}, {Qt::Key_N, 5}, {Qt::Key_Y, 5}};
  for (const auto& c : acting) {
    const std::vector<int> was = Effects();
    QTest::keyClick(MainTarget(), c.key);
    EXPECT_NE(Effects()[c.effect], was[c.effect]) << "key " << c.key;
  }
}

TEST_F(ProgramKeyboard, KeysOfOtherLayoutsAreLearnedAndMatchedByTheirPlace) {
  // What a German or French keyboard sends (Qt key, text, X11 key code,
  // modifiers), the virtual key of that place on a US keyboard, and the key
  // text the shortcut table shows for it.
  const struct {
    int key;
    const char* text;
    uint32_t scan;
    Qt::KeyboardModifiers mods;
    uint16_t vk;
    const char* keyText;
  } cases[] = {
      // German
      {Qt::Key_Odiaeresis, "ö", kScanSemicolon, {}, 0xBA, "Ö"},
      {Qt::Key_Adiaeresis, "ä", kScanApostrophe, {}, 0xDE, "Ä"},
      {Qt::Key_Udiaeresis, "ü", kScanBracketLeft, {}, 0xDB, "Ü"},
      {Qt::Key_ssharp, "ß", kScanMinus, {}, 0xBD, "ß"},
      {Qt::Key_Dead_Circumflex, "", kScanGrave, {}, 0xC0, "^"},
      {Qt::Key_Less, "<", kScanLess, {}, 0xE2, "<"},
      {Qt::Key_Plus, "+", kScanBracketRight, {}, 0xDD, "+"},
      {Qt::Key_Z, "z", kScanY, {}, 'Y', "Z"},
      {Qt::Key_section, "§", kScan3, Qt::ShiftModifier, '3', "Shift + 3"},
      {Qt::Key_Exclam, "!", kScan1, Qt::ShiftModifier, '1', "Shift + 1"},
      {Qt::Key_Odiaeresis, "Ö", kScanSemicolon, Qt::ShiftModifier | Qt::ControlModifier, 0xBA, "Ctrl + Shift + Ö"},
      // French
      {Qt::Key_A, "a", kScanQ, {}, 'Q', "A"},
      {Qt::Key_Ampersand, "&", kScan1, {}, '1', "1"},
      {Qt::Key_Eacute, "é", kScan2, {}, '2', "2"},
      {Qt::Key_M, "m", kScanSemicolon, {}, 0xBA, "M"},
      {Qt::Key_Comma, ",", kScanM, {}, 'M', ","},
      {Qt::Key_Exclam, "!", kScanSlash, {}, 0xBF, "!"},
      {Qt::Key_Ugrave, "ù", kScanApostrophe, {}, 0xDE, "Ù"},
      {Qt::Key_twosuperior, "²", kScanGrave, {}, 0xC0, "²"},
  };
  TButtonAction& kill = Button("decka_kill_low");
  const int row = ButtonRow("decka_kill_low");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QTableWidget* table = OpenShortcutsPage();
    ASSERT_NE(table, nullptr);
    SelectRow(table, row);
    ClickConfigButton("LearnButton");
    ASSERT_TRUE(z_->Configuration()->Learning());
    ClickKey(table, c.key, c.mods, c.scan, QString::fromUtf8(c.text));
    EXPECT_EQ(kill.Key, c.vk);
    EXPECT_EQ(kill.KeyModifiers, ModifierBitsFromQt(c.mods));
    EXPECT_EQ(table->item(row, 1)->text().toStdString(), c.keyText);
    ClickConfigButton("OK");
    FocusMain();
    const bool was = kill.Selected();
    ClickKey(MainTarget(), c.key, c.mods, c.scan, QString::fromUtf8(c.text));
    EXPECT_NE(kill.Selected(), was) << "the learned key presses its button";
  }

  // Digits learned with Shift from events without a scan code (a US
  // keyboard's Qt keys) match a German keyboard's shifted digits.
  const struct {
    int learned, german;
    const char* text;
    uint32_t scan;
  } digits[] = {{Qt::Key_1, Qt::Key_Exclam, "!", kScan1},
                {Qt::Key_7, Qt::Key_Slash, "/", kScan7},
                {Qt::Key_3, Qt::Key_section, "§", kScan3}};
  for (const auto& d : digits) {
    SCOPED_TRACE(d.text);
    QTableWidget* table = OpenShortcutsPage();
    SelectRow(table, row);
    ClickConfigButton("LearnButton");
    QTest::keyClick(table, Qt::Key(d.learned), Qt::ShiftModifier);
    EXPECT_EQ(kill.Key, '0' + (d.learned - Qt::Key_0));
    EXPECT_EQ(kill.KeyModifiers, TButtonAction::kShift);
    ClickConfigButton("OK");
    FocusMain();
    const bool was = kill.Selected();
    ClickKey(MainTarget(), d.german, Qt::ShiftModifier, d.scan, QString::fromUtf8(d.text));
    EXPECT_NE(kill.Selected(), was);
  }
}

// A shortcuts file of an earlier version: Windows virtual keys, "YES", CR LF.
constexpr const char* kOldFile =
    "<?xml version=\"1.0\" ?>\r\n<!-- Zonda shortcuts -->\r\n<shortcuts targetversion=\"1\">\r\n"
    "<shortcut action=\"decka_kill_low\" key=\"186\" ctrl=\"no\" alt=\"no\" shift=\"YES\" midi_ch=\"-1\" "
    "midi_note=\"-1\" />\r\n"
    "<shortcut action=\"crossfader\" key1=\"37\" ctrl1=\"no\" alt1=\"no\" shift1=\"no\" key2=\"39\" ctrl2=\"no\" "
    "alt2=\"no\" shift2=\"no\" midi_ch=\"-1\" midi_cntrl=\"-1\" />\r\n"
    "</shortcuts>\r\n";

TEST_F(ProgramKeyboard, LoadAndSaveOpenInTheShortcutsFolderAndOldFilesLoad) {
  const std::string folder = inst_->Tree() + "/shortcuts";
  const std::string old = inst_->File("old_shortcuts.xml");
  std::ofstream(old, std::ios::binary) << kOldFile;
  QTableWidget* table = OpenShortcutsPage();
  ASSERT_NE(table, nullptr);
  auto pick = [&](const QString& file, QString* shown) {
    return [file, shown](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      *shown = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
      dialog->selectFile(file);
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept takes the selected file
    };
  };
  QString shown;
  {
    TOnModal answer(pick(QString::fromStdString(old), &shown));
    ClickConfigButton("LoadButton");
    ASSERT_TRUE(answer.Done());
  }
  EXPECT_EQ(shown.toStdString(), fs::canonical(folder).string());
  TButtonAction& kill = Button("decka_kill_low");
  EXPECT_EQ(kill.Key, 186);
  EXPECT_EQ(kill.KeyModifiers, TButtonAction::kShift);
  EXPECT_EQ(Slider("crossfader").DecreaseKey, 37);
  EXPECT_EQ(Slider("crossfader").IncreaseKey, 39);
  {
    TOnModal answer(pick(QString::fromStdString(folder + "/mine.xml"), &shown));
    ClickConfigButton("SaveButton");
    ASSERT_TRUE(answer.Done());
  }
  EXPECT_EQ(shown.toStdString(), fs::canonical(folder).string());
  ASSERT_TRUE(fs::exists(folder + "/mine.xml"));
  ClickConfigButton("OK");

  // The old codes are physical keys: Shift and the key right of L, whatever
  // it prints ("M" on a French keyboard).
  FocusMain();
  const bool was = kill.Selected();
  ClickKey(MainTarget(), Qt::Key_M, Qt::ShiftModifier, kScanSemicolon, "M");
  EXPECT_NE(kill.Selected(), was);
  TSliderAction& fader = Slider("crossfader");
  fader.SetValue((fader.Minimum() + fader.Maximum()) / 2);
  const int middle = fader.Value();
  QTest::keyClick(MainTarget(), Qt::Key_Right);
  EXPECT_GT(fader.Value(), middle);
}

// A first run (no saved shortcuts yet) has the shipped keys: W plays deck A
// as an X11 keyboard sends it, and the exit saves them for the next run.
TEST_F(ProgramKeyboard, OnAFirstRunTheShippedKeysWorkAtOnce) {
  const std::string saved = inst_->Tree() + "/shortcuts/lastest_shortcuts.xml";
  ASSERT_FALSE(std::filesystem::exists(saved));
  EXPECT_EQ(Button("decka_play_pause").Key, 'W');
  EXPECT_EQ(Button("deckb_play_pause").Key, 'I');
  const std::string song = inst_->File("song.wav");
  WriteDeckWav(song, SineStereo(10 * 44100, 440, 440, 0.5));
  ASSERT_TRUE(form_->load_but_Click(0, song));
  TSoundSource& a = *z_->Deck(0);
  ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && a.LoadAnnounced.load(); }));
  FocusMain();
  ClickKey(MainTarget(), Qt::Key_W, {}, 25, "w");
  EXPECT_TRUE(WaitFor([&] { return a.Playing.load(); })) << "W plays deck A";
  form_->ClosingConfirmed = true;
  form_->close();
  form_ = nullptr;
  z_.reset();
  std::ifstream in(saved);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find(R"(action="decka_play_pause" key="87")"), std::string::npos) << text.substr(0, 300);
}

TEST_F(ProgramKeyboard, DefaultsResetLearnedShortcutsAndNoActionStoresNothing) {
  QTableWidget* table = OpenShortcutsPage();
  ASSERT_NE(table, nullptr);
  // A learned key on an action without a default one, and one over a default.
  const int kill = ButtonRow("decka_kill_low"), play = ButtonRow("decka_play_pause");
  ClickConfigButton("LearnButton");
  SelectRow(table, kill);
  QTest::keyClick(table, Qt::Key_K, Qt::ControlModifier);
  SelectRow(table, play);
  QTest::keyClick(table, Qt::Key_J, Qt::AltModifier);
  ClickConfigButton("LearnButton");
  EXPECT_EQ(Button("decka_kill_low").Key, 'K');
  EXPECT_EQ(Button("decka_play_pause").Key, 'J');
  // "no action" on knob A and button B.
  TConfiguration& cfg = *z_->Configuration();
  cfg.Combo("AssignKnobA")->setCurrentIndex(0);
  cfg.Combo("AssignButtonB")->setCurrentIndex(0);
  EXPECT_EQ(z_->Config().AssignKnob[0], "");
  EXPECT_EQ(z_->Config().AssignButt[1], "");
  ClickConfigButton("OK");
  const std::string settings = inst_->Settings();
  EXPECT_NE(settings.find("AssignKnobA=\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("AssignButtB=\n"), std::string::npos);
  EXPECT_EQ(settings.find("no action"), std::string::npos);

  // Defaults: the shipped keys come back, the learned one is gone.
  OpenShortcutsPage();
  ClickConfigButton("SET_DEFAULTS");
  EXPECT_EQ(Button("decka_kill_low").Key, 0);
  EXPECT_EQ(table->item(kill, 1)->text().toStdString(), "-");
  EXPECT_EQ(Button("decka_play_pause").Key, 'W');
  EXPECT_EQ(Button("decka_play_pause").KeyModifiers, 0);
  EXPECT_EQ(table->item(play, 1)->text().toStdString(), "W");
  EXPECT_EQ(z_->Config().AssignKnob[0], "decka_fx_mix1");
  ClickConfigButton("OK");
}

}  // namespace
}  // namespace zonda::test
