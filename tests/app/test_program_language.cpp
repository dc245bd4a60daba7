// The language texts in the real program (offscreen, null device): a German
// start shows every dialog the language names in German, with the texts read
// from the shipped german.xml; choosing a language in the open configuration
// window changes it and the other windows at once; and the keys the program's
// sources look up agree with the key table and both shipped language files.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/ConfigurationDialog.h"
#include "app/EditBPMForm.h"
#include "app/MainForm.h"
#include "app/MainFormEffects.h"
#include "app/MainFormLists.h"
#include "app/ZondaApp.h"
#include "skin/ActionTables.h"
#include "skin/LanguageKeys.h"
#include "skin/LanguageTables.h"
#include "tests/app/ProgramTestSupport.h"

namespace zonda::test {
namespace {

// The texts of one shipped language file, read by the program's own loader.
class TShippedLanguage {
 public:
  explicit TShippedLanguage(const std::string& file) : texts_(actions_) {
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    texts_.LoadLanguage(file);
  }
  QString operator()(const char* key) const {
    const std::string& t = texts_.Text(key);
    EXPECT_FALSE(t.empty()) << "the file gives no text for " << key;
    return QString::fromStdString(t);
  }

 private:
  TActionTables actions_;
  TLanguageTables texts_;
};

// The position of a language file in the program's language list.
int LanguagePosition(const std::string& tree, const std::string& fileName) {
  TActionTables actions;
  TLanguageTables lang(actions);
  lang.ListLanguages(tree + "/languages");
  for (std::size_t i = 0; i < lang.LanguageList().size(); ++i) {
    if (std::filesystem::path(lang.LanguageList()[i].FileName).filename() == fileName) return static_cast<int>(i);
  }
  return -1;
}

void WriteSettings(const TInstallation& inst, const std::string& text) {
  const std::filesystem::path file = inst.ConfigFile();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Runs open(), which shows a modal dialog and waits for it; once the dialog is
// up, inspect() sees it (and may answer it), else it is cancelled. False when
// no dialog came up.
bool WithModal(const std::function<void()>& open, const std::function<void(QWidget&)>& inspect) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || seen || !w->isVisible()) return;
    seen = true;
    inspect(*w);
    if (!w->isVisible()) return;
    if (auto* d = qobject_cast<QDialog*>(w)) {
      d->reject();
    } else {
      w->close();
    }
  });
  poll.start();
  open();
  poll.stop();
  return seen;
}

QString ButtonText(const QWidget& parent, const char* name) {
  const auto* b = parent.findChild<QPushButton*>(name);
  return b ? b->text() : QString("<no %1>").arg(name);
}

TEditBPMform* BpmDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* f = dynamic_cast<TEditBPMform*>(w)) return f;
  }
  return nullptr;
}

// The configuration window's captions against a language file's texts.
void ExpectConfigurationIn(TConfiguration& cfg, const TShippedLanguage& t) {
  EXPECT_EQ(cfg.windowTitle(), t("config_windowtitle"));
  auto* tabs = cfg.findChild<QTabWidget*>("CfgPageControl");
  EXPECT_EQ(tabs->tabText(0), t("config_generalsettingstab"));
  EXPECT_EQ(tabs->tabText(1), t("config_midishortcutstab"));
  const std::map<const char*, const char*> buttons = {{"OK", "ok"},
                                                      {"SET_DEFAULTS", "defaults"},
                                                      {"LoadButton", "load"},
                                                      {"SaveButton", "save"},
                                                      {"ResetButton", "reset"},
                                                      {"ResetAllButton", "resetall"},
                                                      {"LearnButton", "config_learnevents"}};
  for (const auto& [name, key] : buttons) EXPECT_EQ(ButtonText(cfg, name), t(key)) << name;
  const std::map<const char*, const char*> checks = {{"master_tempo", "config_mastertempo"},
                                                     {"auto_beatmatching", "config_autobeatmatching"},
                                                     {"ShowHints", "config_showhints"},
                                                     {"ResetDeckAfterLoad", "config_resetdeck"},
                                                     {"disp_std_wave", "config_dispstdwaveform"},
                                                     {"CrossfaderCutModeCheckBox", "config_crossfadercut"},
                                                     {"RememberSongEqGain", "config_remembersong"},
                                                     {"AutoSelectInputTypeCheckBox", "config_autoinputtype"},
                                                     {"AutoSnapLoopCheckBox", "config_autosnaploop"},
                                                     {"reloop_after_exit_checkbox", "config_reloop"},
                                                     {"AlternateCueLogic1", "config_cuelogic1"},
                                                     {"AlternateCueLogic2", "config_cuelogic2"},
                                                     {"KeepSyncCheckBox", "config_keepsync"},
                                                     {"PreferKeysCheckBox", "config_preferkeys"}};
  // "&&" shows as "&" on a check box.
  for (const auto& [name, key] : checks) EXPECT_EQ(cfg.Check(name)->text().replace("&&", "&"), t(key)) << name;
  const std::map<const char*, const char*> labels = {{"SelSkinLabel", "config_selskin"},
                                                     {"SelLanguageLabel", "config_sellanguage"},
                                                     {"AssignEventsLabel", "config_assignevents"},
                                                     {"WaitingLabel", "config_waitingevents"},
                                                     {"pitch_rangeTitle", "config_pitchrange"},
                                                     {"bend_rangeTitle", "config_bendrange"},
                                                     {"AutoDJTimeTrackBarTitle", "config_autodjtime"},
                                                     {"CrossFaderCurveTrackBarTitle", "config_crossfadercurve"},
                                                     {"CrossfaderSoftHardLabel", "config_softhard"},
                                                     {"CutoffModeTrackBarTitle", "config_cutoffmode"},
                                                     {"KeyLockEngineComboTitle", "config_keylockengine"},
                                                     {"SampleRateConverterComboTitle", "config_resampler"},
                                                     {"KnobsTitle", "config_knobs"},
                                                     {"ButtonsTitle", "config_buttons"},
                                                     {"MidiInputTitle", "config_midiinput"},
                                                     {"MidiOutputTitle", "config_midioutput"},
                                                     {"TempoSourceComboTitle", "config_temposource"},
                                                     {"BpmRangeComboTitle", "config_bpmrange"}};
  for (const auto& [name, key] : labels) {
    ASSERT_NE(cfg.Label(name), nullptr) << name;
    EXPECT_EQ(cfg.Label(name)->text(), t(key)) << name;
  }
  EXPECT_TRUE(cfg.Label("AutoDJTimeLabel")->text().endsWith(" " + t("config_seconds")))
      << cfg.Label("AutoDJTimeLabel")->text().toStdString();
  EXPECT_EQ(cfg.Combo("TempoSourceCombo")->itemText(0), t("config_tempogrid"));
  EXPECT_EQ(cfg.Combo("TempoSourceCombo")->itemText(1), t("config_tempochunk"));
  EXPECT_EQ(cfg.Combo("BpmRangeCombo")->itemText(0), t("config_bpmauto"));
  auto* table = cfg.findChild<QTableWidget*>("ActionsShortcutsList");
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), t("config_action"));
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), t("config_shortcut"));
}

TEST(ProgramLanguage, AGermanStartShowsEveryDialogInGerman) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  const int german = LanguagePosition(inst.Tree(), "german.xml");
  ASSERT_GE(german, 0) << "german.xml is not listed";
  WriteSettings(inst, "[General]\nLangNumber=" + std::to_string(german) + "\n");
  const TShippedLanguage de(inst.Tree() + "/languages/german.xml");

  TZondaApp z;
  ASSERT_EQ(z.Start({}), -1);
  TMainForm& form = *z.MainForm();

  // The configuration window, its language box showing German.
  TConfiguration& cfg = *z.Configuration();
  ClickSkinButton(z, "menu");
  ASSERT_TRUE(WaitFor([&] { return cfg.isVisible(); }));
  ExpectConfigurationIn(cfg, de);
  EXPECT_EQ(cfg.Combo("sel_language")->currentIndex(), german);
  EXPECT_EQ(cfg.Combo("sel_language")->currentText(), "Deutsch");
  // ZONDA_SCREENSHOT_DIR: pictures of the German dialogs, to look at.
  const char* shots = std::getenv("ZONDA_SCREENSHOT_DIR");
  // Learning turns the learn button into its stop caption.
  QTest::mouseClick(cfg.findChild<QPushButton*>("LearnButton"), Qt::LeftButton);
  EXPECT_EQ(ButtonText(cfg, "LearnButton"), de("config_stoplearning"));
  QTest::mouseClick(cfg.findChild<QPushButton*>("LearnButton"), Qt::LeftButton);
  EXPECT_EQ(ButtonText(cfg, "LearnButton"), de("config_learnevents"));
  // "Reset all" asks in German; the shortcut dialogs are titled "load" and "save".
  EXPECT_TRUE(WithModal([&] { QTest::mouseClick(cfg.findChild<QPushButton*>("ResetAllButton"), Qt::LeftButton); },
                        [&](QWidget& w) {
                          auto* box = qobject_cast<QMessageBox*>(&w);
                          ASSERT_NE(box, nullptr);
                          EXPECT_EQ(box->text(), de("config_confirmresetall"));
                        }));
  for (const auto& [name, key] : {std::pair{"LoadButton", "load"}, std::pair{"SaveButton", "save"}}) {
    EXPECT_TRUE(WithModal([&, name = name] { QTest::mouseClick(cfg.findChild<QPushButton*>(name), Qt::LeftButton); },
                          [&, key = key](QWidget& w) { EXPECT_EQ(w.windowTitle(), de(key)); }))
        << name << ": no file dialog";
  }
  if (shots) cfg.grab().save(QString(shots) + "/config-german.png");
  QTest::mouseClick(cfg.findChild<QPushButton*>("OK"), Qt::LeftButton);
  ASSERT_FALSE(cfg.isVisible());

  // The BPM dialog, and its message for a value it refuses.
  ClickSkinButton(z, "decka_edit_bpm");
  TEditBPMform* bpm = BpmDialog();
  ASSERT_NE(bpm, nullptr);
  ASSERT_TRUE(WaitFor([&] { return bpm->isVisible(); }));
  EXPECT_TRUE(bpm->windowTitle().startsWith(de("main_editlockbpm"))) << bpm->windowTitle().toStdString();
  EXPECT_EQ(bpm->BPMValueLabel->text(), de("editbpm_bpmvalue"));
  EXPECT_EQ(bpm->BPMchecklock->text(), de("editbpm_bpmlock"));
  EXPECT_EQ(bpm->OK->text(), de("ok"));
  EXPECT_EQ(bpm->Cancel->text(), de("cancel"));
  // On the beat grid (the default), its corrections too.
  ASSERT_TRUE(bpm->GridMode());
  EXPECT_EQ(bpm->TapButton->text(), de("editbpm_tap"));
  EXPECT_TRUE(bpm->EarlierButton->text().endsWith(de("editbpm_earlier")));
  EXPECT_TRUE(bpm->LaterButton->text().startsWith(de("editbpm_later")));
  EXPECT_EQ(bpm->ReanalyseButton->text(), de("editbpm_reanalyse"));
  EXPECT_GE(bpm->ReanalyseButton->width(), bpm->ReanalyseButton->sizeHint().width());
  EXPECT_LE(bpm->ReanalyseButton->mapTo(bpm, QPoint(bpm->ReanalyseButton->width(), 0)).x(), bpm->width());
  // The longer German caption is not cut off.
  EXPECT_GE(bpm->BPMchecklock->width(), bpm->BPMchecklock->sizeHint().width());
  EXPECT_LE(bpm->BPMchecklock->geometry().right(), bpm->width());
  if (shots) bpm->grab().save(QString(shots) + "/bpm-german.png");
  bpm->BPMeditval->setText("abc");
  EXPECT_TRUE(WithModal([&] { QTest::mouseClick(bpm->OK, Qt::LeftButton); },
                        [&](QWidget& w) {
                          auto* box = qobject_cast<QMessageBox*>(&w);
                          ASSERT_NE(box, nullptr);
                          EXPECT_EQ(box->text(), de("entervalidnumber") + " (30-300)");
                        }));
  QTest::mouseClick(bpm->Cancel, Qt::LeftButton);
  EXPECT_FALSE(bpm->isVisible());

  // The folder chooser.
  EXPECT_TRUE(WithModal([&] { ClickSkinButton(z, "add_dir"); },
                        [&](QWidget& w) {
                          EXPECT_EQ(w.windowTitle(), de("adddir_windowtitle"));
                          QStringList texts;
                          for (const QLabel* l : w.findChildren<QLabel*>()) texts << l->text();
                          EXPECT_TRUE(texts.contains(de("adddir_choose"))) << texts.join("|").toStdString();
                          ASSERT_EQ(w.findChildren<QCheckBox*>().size(), 1);
                          EXPECT_EQ(w.findChildren<QCheckBox*>().front()->text(), de("adddir_recurse"));
                          QStringList buttons;
                          for (const QPushButton* b : w.findChildren<QPushButton*>()) buttons << b->text();
                          EXPECT_TRUE(buttons.contains(de("ok"))) << buttons.join("|").toStdString();
                          EXPECT_TRUE(buttons.contains(de("cancel"))) << buttons.join("|").toStdString();
                        }))
      << "no folder chooser";

  // The file dialogs: media and playlists, effect plug-ins.
  const std::vector<std::tuple<const char*, std::function<void()>, const char*>> fileDialogs = {
      {"add", [&] { ClickSkinButton(z, "add"); }, "load"},
      {"effect plug-in", [&] { z.Effects()->Loadnativeplugin1Click(); }, "load"},
  };
  for (const auto& [what, open, key] : fileDialogs) {
    EXPECT_TRUE(WithModal(open, [&, key = key](QWidget& w) {
      EXPECT_NE(qobject_cast<QFileDialog*>(&w), nullptr);
      EXPECT_EQ(w.windowTitle(), de(key));
    })) << what << ": no file dialog";
  }

  // Questions of the main window: clearing the list, quitting (both answered Cancel).
  const std::pair<std::function<void()>, const char*> questions[] = {
      {[&] { ClickSkinButton(z, "clear"); }, "main_confirmclearlist"},
      {[&] { form.close(); }, "main_confirmexit"},
  };
  for (const auto& [ask, key] : questions) {
    EXPECT_TRUE(WithModal(ask, [&, key = key](QWidget& w) {
      auto* box = qobject_cast<QMessageBox*>(&w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), de(key));
      box->button(QMessageBox::Cancel)->click();
    })) << key << ": no question";
  }
  EXPECT_TRUE(form.isVisible()) << "Cancel keeps the program running";

  // The list's captions and its row menu.
  TMainFormLists& lists = form.Lists();
  QStringList menu;
  for (const QAction* a : lists.RowMenu().actions()) {
    if (!a->isSeparator()) menu << a->text();
  }
  for (const char* key : {"listmenu_preview", "listmenu_loaddecka", "listmenu_loaddeckb", "listmenu_fileoptions",
                          "listmenu_taginfo", "listmenu_sortkey"}) {
    EXPECT_TRUE(menu.contains(de(key))) << key << " not in " << menu.join("|").toStdString();
  }
}

TEST(ProgramLanguage, ChoosingALanguageChangesTheOpenWindowsAtOnce) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  const int german = LanguagePosition(inst.Tree(), "german.xml");
  const int english = LanguagePosition(inst.Tree(), "english.xml");
  ASSERT_GE(german, 0);
  ASSERT_GE(english, 0);
  const TShippedLanguage de(inst.Tree() + "/languages/german.xml");
  const TShippedLanguage en(inst.Tree() + "/languages/english.xml");
  {
    TZondaApp z;
    ASSERT_EQ(z.Start({}), -1);
    TConfiguration& cfg = *z.Configuration();
    // The BPM dialog exists (opened once) while the language changes.
    ClickSkinButton(z, "decka_edit_bpm");
    TEditBPMform* bpm = BpmDialog();
    ASSERT_NE(bpm, nullptr);
    QTest::mouseClick(bpm->Cancel, Qt::LeftButton);
    ClickSkinButton(z, "menu");
    ASSERT_TRUE(WaitFor([&] { return cfg.isVisible(); }));
    ExpectConfigurationIn(cfg, en);

    // Choose each language with the keyboard in the language box.
    QComboBox* box = cfg.Combo("sel_language");
    ASSERT_EQ(box->count(), 2);
    auto choose = [&](int position) {
      box->setFocus();
      while (box->currentIndex() < position) QTest::keyClick(box, Qt::Key_Down);
      while (box->currentIndex() > position) QTest::keyClick(box, Qt::Key_Up);
    };
    choose(german);
    ExpectConfigurationIn(cfg, de);
    EXPECT_EQ(z.MainForm()->Lists().SearchBox().text(), de("main_pressspace"));
    EXPECT_EQ(bpm->BPMValueLabel->text(), de("editbpm_bpmvalue"));
    EXPECT_EQ(bpm->Cancel->text(), de("cancel"));
    EXPECT_EQ(bpm->ReanalyseButton->text(), de("editbpm_reanalyse"));
    EXPECT_EQ(z.Config().LangNumber, german);
    choose(english);
    ExpectConfigurationIn(cfg, en);
    EXPECT_EQ(z.MainForm()->Lists().SearchBox().text(), en("main_pressspace"));
    EXPECT_EQ(bpm->BPMchecklock->text(), en("editbpm_bpmlock"));
    EXPECT_EQ(bpm->ReanalyseButton->text(), en("editbpm_reanalyse"));
    choose(german);
    QTest::mouseClick(cfg.findChild<QPushButton*>("OK"), Qt::LeftButton);
    EXPECT_NE(inst.Settings().find("LangNumber=" + std::to_string(german)), std::string::npos) << inst.Settings();
  }
  // The next start comes up in the chosen language.
  TZondaApp z;
  ASSERT_EQ(z.Start({}), -1);
  ExpectConfigurationIn(*z.Configuration(), de);
}

// ---- the keys in the sources and in the files ----

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool IsKeyShaped(const std::string& s) {
  if (s.empty() || s[0] < 'a' || s[0] > 'z') return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The string literals at the top level of text[from, to): those passed
// straight (or through "?:") and not to a nested call.
void TopLevelLiterals(const std::string& text, std::size_t from, std::size_t to, std::set<std::string>& out) {
  int depth = 0;
  for (std::size_t i = from; i < to; ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c != '"') continue;
    const std::size_t end = text.find('"', i + 1);
    if (end == std::string::npos || end > to) return;
    if (depth == 0) {
      const std::string literal = text.substr(i + 1, end - i - 1);
      if (IsKeyShaped(literal)) out.insert(literal);
    }
    i = end;
  }
}

// The end of the first argument of the call whose "(" is at open.
std::size_t FirstArgumentEnd(const std::string& text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = text.find('"', i + 1);
      if (i == std::string::npos) return text.size();
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return i;
      --depth;
    }
    if (c == ',' && depth == 0) return i;
  }
  return text.size();
}

// The keys the program's sources look up: the first argument of the language
// look-ups (Text, LanguageText, QText, K), the members of a braced table whose
// name ends in "keys", and any literal naming a key of a window or message
// (the keys with a group prefix: "listmenu_preview" passed on by a helper).
// The general keys ("ok", "load", ...) are words other code uses too: they
// count only in a look-up.
std::map<std::string, std::string> KeysReadBySources(const std::filesystem::path& source) {
  std::map<std::string, std::string> keys;  // key -> a file that reads it
  for (const char* folder : {"app", "lists", "skin", "control"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(source / folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      if (e.path().filename() == "LanguageKeys.cpp") continue;  // the table itself
      const std::string text = ReadFile(e.path());
      std::set<std::string> found;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '(') continue;
        std::size_t b = i;
        while (b > 0 && (std::isalnum(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '_')) --b;
        const std::string name = text.substr(b, i - b);
        if (name == "Text" || name == "LanguageText" || name == "QText" || name == "K") {
          TopLevelLiterals(text, i + 1, FirstArgumentEnd(text, i), found);
        }
      }
      // "...keys[n] = {" or "...Keys = {"
      for (std::size_t at = 0; (at = text.find("eys", at + 1)) != std::string::npos;) {
        if (text[at - 1] != 'k' && text[at - 1] != 'K') continue;
        std::size_t i = at + 3;
        if (i < text.size() && text[i] == '[') i = text.find(']', i) + 1;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size() || text[i] != '{') continue;
        TopLevelLiterals(text, i + 1, text.find('}', i), found);
      }
      for (std::size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
        const std::size_t end = text.find('"', at + 1);
        if (end == std::string::npos) break;
        const std::string literal = text.substr(at + 1, end - at - 1);
        if (IsKeyShaped(literal) && literal.find('_') != std::string::npos &&
            FindLanguageKey(literal) >= 0) {
          found.insert(literal);
        }
        at = end;
      }
      for (const std::string& k : found) keys.emplace(k, e.path().lexically_relative(source).string());
    }
  }
  return keys;
}

std::set<std::string> StringKeysOf(const std::string& file) {
  std::set<std::string> keys;
  const std::string text = ReadFile(file);
  const std::string tag = "<string action=\"";
  for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
    const std::size_t begin = at + tag.size();
    keys.insert(text.substr(begin, text.find('"', begin) - begin));
  }
  return keys;
}

TEST(LanguageKeysInUse, TheSourcesTheTableAndBothFilesAgree) {
  const char* source = std::getenv("ZONDA_SOURCE_DIR");
  const char* tree = std::getenv("ZONDA_PROGRAM_DIR");
  ASSERT_NE(source, nullptr) << "ZONDA_SOURCE_DIR is not set";
  ASSERT_NE(tree, nullptr) << "ZONDA_PROGRAM_DIR is not set";
  const std::map<std::string, std::string> read = KeysReadBySources(source);
  ASSERT_GT(read.size(), 50u) << "the look-ups were not found";
  std::set<std::string> table;
  for (std::string_view k : LanguageKeys()) table.emplace(k);
  const std::set<std::string> english = StringKeysOf(std::string(tree) + "/languages/english.xml");
  const std::set<std::string> german = StringKeysOf(std::string(tree) + "/languages/german.xml");

  // Every key looked up is in the table and has a text in both files.
  for (const auto& [key, file] : read) {
    EXPECT_TRUE(table.count(key)) << key << " (" << file << ") is not a language key";
    EXPECT_TRUE(english.count(key)) << key << " (" << file << ") missing from english.xml";
    EXPECT_TRUE(german.count(key)) << key << " (" << file << ") missing from german.xml";
  }
  // Every key of the table and of the files is looked up somewhere, but for
  // the two that name nothing this program shows: the display-mode question
  // of the maximise button (the window goes full screen, the screen's mode
  // never changes) and the month names (no list shows a date).
  const std::set<std::string> unused = {"main_changeresolution", "month3"};
  const std::initializer_list<const std::set<std::string>*> all = {&table, &english, &german};
  for (const std::set<std::string>* keys : all) {
    for (const std::string& key : *keys) {
      EXPECT_TRUE(read.count(key) || unused.count(key)) << key << " is never read";
      EXPECT_TRUE(table.count(key)) << key << " is not in the key table";
    }
  }
  EXPECT_EQ(english, german) << "both files give the same keys";
}

}  // namespace
}  // namespace zonda::test
