// The user manual: the build puts manual.pdf into the installation tree, a
// real PDF whose text holds every chapter and the controls it explains; Help
// in the configuration window asks the desktop to open exactly that file, and
// says so when it is missing. The screens the manual shows of the effects,
// the Auto-DJ and the recording are taken here (ZONDA_SCREENSHOT_DIR=docs).
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "app/ConfigurationDialog.h"
#include "app/MainFormEffects.h"
#include "app/MainFormLists.h"
#include "engine/Recorder.h"
#include "engine/SoundSource.h"
#include "lists/Lista.h"
#include "lists/SongListTemplate.h"
#include "lists/ui/ListeQZ.h"
#include "skin/ui/TSKINTreeNode.h"
#include "tests/app/ProgramTestSupport.h"
#include "platform/ProgramDir.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {

// Stands in for the desktop's "file" handler: keeps the URLs it was asked to open.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> Opened;
 public slots:
  void Open(const QUrl& url) { Opened.push_back(url); }
};

namespace {

namespace fs = std::filesystem;

// Standard output of a command; empty when it cannot run.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string BuiltManual() {
  const char* tree = std::getenv("ZONDA_PROGRAM_DIR");
  return std::string(tree != nullptr ? tree : ".") + "/manual.pdf";
}

QWidget& SkinButton(TZondaApp& z, const char* name) {
  TActionTables& t = *z.Actions();
  return *z.MainForm()->Skins().Buttons().at(static_cast<size_t>(t.Button(t.FindButtonAction(name)).ControlIndex()));
}

TEST(Manual, TheInstalledManualIsAPdfWithEveryChapterAndItsControls) {
  const std::string pdf = BuiltManual();
  ASSERT_TRUE(fs::is_regular_file(pdf)) << pdf << " was not built into the installation tree";
  ZONDA_REQUIRE_TOOLS("pdfinfo", "pdftotext", "pdfimages");
  const std::string info = Output("pdfinfo '" + pdf + "' 2>&1");
  std::smatch pages;
  ASSERT_TRUE(std::regex_search(info, pages, std::regex("Pages:\\s+(\\d+)"))) << info;
  EXPECT_GE(std::stoi(pages[1]), 8) << info;
  EXPECT_NE(info.find("Zonda user manual"), std::string::npos) << info;

  // The text with its line breaks folded, as a reader searching it sees it.
  const std::string text =
      std::regex_replace(Output("pdftotext -enc UTF-8 '" + pdf + "' -"), std::regex("\\s+"), " ");
  const char* expected[] = {
      // chapters
      "Getting started", "Loading tracks", "The decks", "Mixing", "The library", "Effects", "Auto-DJ", "Recording",
      "MIDI and keyboard shortcuts", "The configuration window",
      // controls of the skin
      "PLAY-PAUSE", "CUE-POINTS", "LOOP IN/END", "SYNC", "PITCH", "GAIN", "KILL", "FILTER", "PFL MIX", "SPLIT",
      "ONAIR", "TALK", "ADD DIR", "RANDOM", "PREVIEW", "AUTO-DJ NEXT", "MIX TIME", "REC", "DRY-WET", "CFG",
      // menus and windows
      "Load in Deck A", "Tag Info", "Load native plugin", "Load LADSPA plugin", "Load LV2 plugin",
      "General Settings", "MIDI / Shortcuts", "Learn shortcuts", "Reset all", "Defaults", "Master Tempo",
      "Reset Deck after Load", "Beat Matching when auto-DJ", "Alternate CUE Logic 1", "Cutoff filter mode (LP/HP)",
      "Select interface skin", "lastest_shortcuts.xml", "Zonda.conf", "Import library", "rekordbox XML",
      "Broadcasting live"};
  for (const char* s : expected) EXPECT_NE(text.find(s), std::string::npos) << "the manual does not mention " << s;

  // The screenshots are in it: one image per picture of the manual.
  const std::string images = Output("pdfimages -list '" + pdf + "' 2>&1");
  const std::regex imageLine("\\n\\s*\\d+\\s+\\d+\\s+image");
  const auto count = std::distance(std::sregex_iterator(images.begin(), images.end(), imageLine), std::sregex_iterator());
  EXPECT_GE(count, 9) << images;
}

// `cmake --install` puts the manual where the installed program's Help looks
// for it: beside the program in a portable tree, in share/zonda in a system one.
TEST(Manual, CmakeInstallPutsTheManualWhereHelpLooks) {
  const char* bin = std::getenv("ZONDA_TEST_BIN");
  if (bin == nullptr) ZONDA_SKIP_OR_FAIL("ZONDA_TEST_BIN not set (run through ctest)");
  TempDir root;
  const fs::path prefix = root.path() / "usr";
  ASSERT_EQ(test::Run("cmake --install '" + std::string(bin) + "' --component manual --prefix '" + prefix.string() +
                      "' >'" + root.file("install.log") + "' 2>&1"),
            0)
      << Output("cat '" + root.file("install.log") + "'");
  const bool system = fs::is_directory(prefix / "share" / "zonda");
  const char* saved = std::getenv("ZONDA_PROGRAM_DIR");
  const std::string built = saved != nullptr ? saved : "";
  setenv("ZONDA_PROGRAM_DIR", (system ? prefix / "bin" : prefix).c_str(), 1);
  ResetProgramDirForTests();
  const std::string looked = ProgramPath("/manual.pdf");
  setenv("ZONDA_PROGRAM_DIR", built.c_str(), 1);
  ResetProgramDirForTests();
  ASSERT_TRUE(fs::is_regular_file(looked)) << "Help looks for " << looked;
  EXPECT_EQ(ReadAll(looked), ReadAll(built + "/manual.pdf"));
}

TEST(Manual, HelpOpensTheInstalledManualAndSaysWhenItIsMissing) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  const std::string manual = inst.Tree() + "/manual.pdf";
  ASSERT_TRUE(fs::is_regular_file(manual));
  TUrlCatcher desktop;
  QDesktopServices::setUrlHandler("file", &desktop, "Open");
  {
    TDialogAnswerer messages;
    TZondaApp z;
    ASSERT_EQ(z.Start({}), -1);
    TConfiguration& cfg = *z.Configuration();
    ClickSkinButton(z, "menu");
    ASSERT_TRUE(WaitFor([&] { return cfg.isVisible(); }));
    auto* help = cfg.findChild<QPushButton*>("HelpButton");
    ASSERT_NE(help, nullptr);
    messages.texts.clear();

    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_EQ(desktop.Opened.size(), 1u);
    EXPECT_EQ(desktop.Opened[0], QUrl::fromLocalFile(QString::fromStdString(manual)));
    EXPECT_TRUE(messages.texts.empty());

    // Without the file: a message naming it, nothing handed to the desktop.
    fs::remove(manual);
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !messages.texts.empty(); }, 5000)) << "no message for a missing manual";
    EXPECT_EQ(desktop.Opened.size(), 1u);
    EXPECT_NE(messages.texts[0].find(manual), std::string::npos) << messages.texts[0];
    EXPECT_NE(messages.texts[0].find("missing"), std::string::npos) << messages.texts[0];
    EXPECT_TRUE(cfg.isVisible());

    z.MainForm()->ClosingConfirmed = true;
    z.MainForm()->close();
  }
  QDesktopServices::unsetUrlHandler("file");
}

// The scenes the manual pictures, checked: a slot's menu with its three
// sources, a native effect's editor, the Auto-DJ playing the list and a
// recording running with its time shown.
TEST(Manual, TheScenesOfTheManualsPictures) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  const char* shots = std::getenv("ZONDA_SCREENSHOT_DIR");
  std::vector<std::string> tracks;
  for (int i = 0; i < 3; ++i) {
    tracks.push_back(inst.File("Track " + std::to_string(i + 1) + ".wav"));
    WriteDeckWav(tracks.back(), SineStereo(44100 * 40, 330 + 110 * i, 330 + 110 * i, 0.4));
  }
  TDialogAnswerer messages;
  TZondaApp z;
  ASSERT_EQ(z.Start({}), -1);
  TActionTables& t = *z.Actions();
  TMainFormEffects& fx = *z.Effects();

  // The slot's menu, its LADSPA sub-menu opened beside it.
  ClickSkinButton(z, "decka_fx_load1");
  QMenu& menu = fx.PluginPopupMenu();
  ASSERT_TRUE(WaitFor([&] { return menu.isVisible(); }, 5000));
  QStringList entries;
  QMenu* ladspa = nullptr;
  for (QAction* a : menu.actions()) {
    if (!a->isSeparator()) entries << a->text();
    if (a->menu() != nullptr && a->text() == "Load LADSPA plugin") ladspa = a->menu();
  }
  EXPECT_EQ(entries, QStringList({"Load native plugin", "Load LADSPA plugin", "Load LV2 plugin"}));
  ASSERT_NE(ladspa, nullptr);
  QMenu* group = nullptr;
  for (QAction* a : ladspa->actions())
    if (a->menu() != nullptr && group == nullptr) group = a->menu();
  ASSERT_NE(group, nullptr) << "no maker's group in the LADSPA menu";
  if (shots != nullptr) {
    // The slot's menu, the first column of the LADSPA menu down to a little
    // below the group, and the group's own menu beside its entry.
    ladspa->popup(menu.geometry().topRight());
    QApplication::processEvents();
    const QRect entry = ladspa->actionGeometry(group->menuAction());
    group->popup(ladspa->geometry().topLeft() + entry.topRight());
    QApplication::processEvents();
    const QImage m = menu.grab().toImage(), g = group->grab().toImage();
    const QImage l = ladspa->grab().toImage().copy(0, 0, entry.right() + 4, entry.bottom() + 6 * entry.height());
    QImage picture(m.width() + l.width() + g.width(), std::max({m.height(), l.height(), entry.top() + g.height()}),
                   QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.drawImage(0, 0, m);
    p.drawImage(m.width(), 0, l);
    p.drawImage(m.width() + l.width(), entry.top(), g);
    p.end();
    picture.save(QString(shots) + "/effects-menu.png");
    group->hide();
    ladspa->hide();
  }
  menu.hide();

  // The Echo in slot 1 and its editor.
  fx.LoadFXinBank(1, inst.Tree() + "/effects/echo.so");
  EXPECT_EQ(t.Text(t.FindTextAction("decka_fx_name1")).Text(), "Echo");
  const QWidgetList before = QApplication::topLevelWidgets();
  ClickSkinButton(z, "decka_fx_edit1");
  QWidget* editor = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w != z.MainForm() && w->findChild<QSlider*>() != nullptr &&
          (!before.contains(w) || w == &fx.EditPluginForm()))
        editor = w;
    return editor != nullptr;
  }, 5000)) << "the Echo's editor did not open";
  EXPECT_GE(editor->findChildren<QSlider*>().size(), 3);
  if (shots != nullptr) editor->grab().save(QString(shots) + "/effect-editor.png");
  editor->close();
  QApplication::processEvents();

  // The list, the Auto-DJ and a recording.
  QStringList files;
  for (const std::string& f : tracks) files << QString::fromStdString(f);
  z.MainForm()->Lists().AddFiles(files);
  ASSERT_EQ(z.MainForm()->Lists().View().Shown().RowCount(), 3);
  ClickSkinButton(z, "autodj");
  EXPECT_TRUE(t.Button(t.FindButtonAction("autodj")).Selected());
  ASSERT_TRUE(WaitFor([&] { return z.Deck(0)->Playing.load() || z.Deck(1)->Playing.load(); }))
      << "the Auto-DJ did not start the list";

  const std::string recording = inst.File("set.wav");
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      dialog->selectFile(QString::fromStdString(recording));
      QMetaObject::invokeMethod(dialog, "accept");
    }
  });
  answer.start(10);
  ClickSkinButton(z, "recording");
  answer.stop();
  ASSERT_TRUE(z.Recorder()->Recording()) << "REC did not start a recording";
  EXPECT_TRUE(t.Button(t.FindButtonAction("recording")).Selected());
  TTextAction& time = t.Text(t.FindTextAction("record_time"));
  ASSERT_TRUE(WaitFor([&] { return z.Recorder()->RecordedBytes() >= 2 * 176400 && time.Text() != "00:00"; }, 60000))
      << "the recording time stays at " << time.Text();
  if (shots != nullptr) {
    // The library of the skin: from the browser to the REC read-out.
    QRect library = z.MainForm()->Lists().Browser()->geometry().united(z.MainForm()->Skins().ListPlacement().Rect);
    for (const char* b : {"autodj", "recording", "random"})
      library = library.united(SkinButton(z, b).geometry());
    // Rows as a DJ's list shows them, not the test's temporary files.
    TLista& l = z.MainForm()->Lists().View().Shown();
    const char* songs[][3] = {{"Orbital - Halcyon On and On", "127.0", "/home/dj/Music/Orbital - Halcyon On and On.mp3"},
                              {"Leftfield - Open Up", "126.4", "/home/dj/Music/Leftfield - Open Up.mp3"},
                              {"Underworld - Born Slippy", "137.9", "/home/dj/Music/Underworld - Born Slippy.mp3"}};
    for (int row = 1; row <= 3; ++row) {
      l.SetCell(row, ColName, songs[row - 1][0]);
      l.SetCell(row, ColBpm, songs[row - 1][1]);
      l.SetCell(row, ColGenre, "Electronic");
      l.SetCell(row, ColPath, songs[row - 1][2]);
    }
    z.MainForm()->Lists().refresh_count();
    QTest::qWait(100);
    const QImage window = z.MainForm()->grab().toImage();
    window.copy(library.adjusted(-8, -16, 8, 8).intersected(window.rect())).save(QString(shots) + "/library-autodj-rec.png");
  }
  ClickSkinButton(z, "recording");
  EXPECT_FALSE(z.Recorder()->Recording());
  EXPECT_GT(fs::file_size(recording), 44u + 2 * 176400);

  z.MainForm()->ClosingConfirmed = true;
  z.MainForm()->close();
}

}  // namespace
}  // namespace zonda::test

#include "test_manual.moc"
