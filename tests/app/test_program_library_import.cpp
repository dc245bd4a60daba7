// Another DJ program's library through the running program (null audio device,
// offscreen): the browser's "Import library" entry, the file dialog, the import
// window with its options, the new lists in the browser, the hot cues a deck
// then loads, the summary naming a missing file, a damaged file refused with
// no list added; and a list exported as rekordbox XML and read back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/LibraryImportDialog.h"
#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "app/ZondaApp.h"
#include "engine/SongSettings.h"
#include "engine/SoundSource.h"
#include "exchange/LibraryImport.h"
#include "lists/SongListTemplate.h"
#include "lists/ui/ListeQZ.h"
#include "skin/ui/TSKINTreeNode.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

namespace fs = std::filesystem;

// Answers the menus and windows the program opens, each from a fresh timer
// shot so that the windows they lead to (opened inside the answer) are
// answered too: the browser menu's entry by command, file dialogs with the
// next queued file, the import window by ImportWindow, message boxes with OK.
class TAnswers {
 public:
  TAnswers() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  std::deque<std::string> MenuCommands;  // the browser menu entry to take, by command
  std::deque<std::string> Files;         // chosen in the next file dialogs; "" cancels
  std::function<void(TLibraryImportDialog&)> ImportWindow;
  std::vector<std::string> Boxes;  // texts of the message boxes answered
  int ImportWindows = 0;
  std::vector<QFileDialog::AcceptMode> DialogModes;

 private:
  void Poll() {
    if (pending_) return;
    QWidget* w = QApplication::activePopupWidget();
    if (w == nullptr) w = QApplication::activeModalWidget();
    if (w == nullptr) return;
    pending_ = true;
    QPointer<QWidget> target(w);
    QTimer::singleShot(0, [this, target] {
      pending_ = false;
      if (target) Answer(*target);
    });
  }
  void Answer(QWidget& w) {
    if (auto* menu = qobject_cast<QMenu*>(&w)) {
      const std::string command = MenuCommands.empty() ? std::string() : MenuCommands.front();
      if (!MenuCommands.empty()) MenuCommands.pop_front();
      QAction* take = nullptr;
      for (QAction* a : menu->actions())
        if (a->data().toString().toStdString() == command) take = a;
      EXPECT_NE(take, nullptr) << "no menu entry " << command;
      menu->hide();
      if (take) take->trigger();
    } else if (auto* files = qobject_cast<QFileDialog*>(&w)) {
      DialogModes.push_back(files->acceptMode());
      const std::string file = Files.empty() ? std::string() : Files.front();
      if (!Files.empty()) Files.pop_front();
      if (file.empty()) {
        files->reject();
      } else {
        files->selectFile(QString::fromStdString(file));
        // selectFile leaves a focused name field as it is: the name is typed there.
        if (auto* name = files->findChild<QLineEdit*>("fileNameEdit")) name->setText(QString::fromStdString(file));
        static_cast<QDialog*>(files)->accept();  // QFileDialog::accept takes the selected file
        // A dialog still reading its folder keeps the name for a later try.
        if (files->isVisible()) {
          Files.push_front(file);
          DialogModes.pop_back();
        }
      }
    } else if (auto* import = qobject_cast<TLibraryImportDialog*>(&w)) {
      ++ImportWindows;
      if (ImportWindow)
        ImportWindow(*import);
      else
        QTest::mouseClick(import->ImportButton, Qt::LeftButton);
    } else if (auto* box = qobject_cast<QMessageBox*>(&w)) {
      Boxes.push_back(box->text().toStdString());
      box->button(QMessageBox::Ok)->click();
    }
  }
  QTimer timer_;
  bool pending_ = false;
};

class ProgramLibraryImport : public TRunningProgram {
 protected:
  TMainFormLists& Lists() { return Form().Lists(); }
  TListeQZ& View() { return Lists().View(); }
  TSKINTreeNode& Browser() { return *Lists().Browser(); }
  // The row of the browser whose caption is caption; -1 none.
  int BrowserRow(const std::string& caption) {
    for (int r = 0; r < Browser().RowCount(); ++r)
      if (Browser().GetLine(r)->Caption == caption) return r;
    return -1;
  }
  // A click with button on the browser row captioned caption (a right click
  // opens its menu, which TAnswers answers).
  void ClickBrowserRow(const std::string& caption, Qt::MouseButton button) {
    const int r = BrowserRow(caption);
    ASSERT_GE(r, 0) << "no browser row " << caption;
    const QRect rect = Browser().RowRect(r);
    ASSERT_TRUE(Browser().rect().contains(rect.center())) << caption << " is scrolled away";
    QTest::mouseClick(&Browser(), button, {}, rect.center());
  }
  // A click with button on the browser row of list n.
  void ClickBrowserList(int n, Qt::MouseButton button) {
    const int r = Browser().RowOfNode(View().GetList(n)->BrowserId);
    ASSERT_GE(r, 0) << "list " << n << " is not in the browser";
    ClickBrowserRow(Browser().GetLine(r)->Caption, button);
  }
  // The list named name (the last part of its name, after any folder); 0 none.
  int ListNamed(const std::string& name) {
    for (int n = 1; n <= View().ListCount(); ++n) {
      const std::string& full = View().GetList(n)->Name;
      if (full == name || (full.size() > name.size() && full.compare(full.size() - name.size(), name.size(), name) == 0 &&
                           (full[full.size() - name.size() - 1] == '/' || full[full.size() - name.size() - 1] == '\\')))
        return n;
    }
    return 0;
  }
  std::vector<std::string> Paths(int list) {
    std::vector<std::string> out;
    TLista& l = *View().GetList(list);
    for (int r = 1; r <= l.RowCount(); ++r) out.emplace_back(l.GetCell(r, ColPath));
    return out;
  }
};

// rekordbox XML made on a Mac: the songs under /Volumes/DJ/Music, two
// playlists in a folder, hot cues A and C and a grid on the first song, the
// third song gone.
std::string RekordboxLibrary() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0">
  <PRODUCT Name="rekordbox" Version="6.8.5" Company="AlphaTheta"/>
  <COLLECTION Entries="3">
    <TRACK TrackID="11" Name="Kick" Artist="Tester" Album="Beats" Genre="Techno" Kind="WAV File" TotalTime="4"
           AverageBpm="125.00" Tonality="Am" Location="file://localhost/Volumes/DJ/Music/kick%20one.wav">
      <TEMPO Inizio="0.100" Bpm="125.00" Metro="4/4" Battito="1"/>
      <POSITION_MARK Name="drop" Type="0" Start="1.500" Num="0"/>
      <POSITION_MARK Name="" Type="0" Start="2.250" Num="2"/>
    </TRACK>
    <TRACK TrackID="12" Name="Other" Artist="Tester" Kind="WAV File" TotalTime="3"
           Location="file://localhost/Volumes/DJ/Music/other.wav"/>
    <TRACK TrackID="13" Name="Gone" Artist="Tester" Kind="WAV File" TotalTime="3"
           Location="file://localhost/Volumes/DJ/Music/gone.wav"/>
  </COLLECTION>
  <PLAYLISTS>
    <NODE Type="0" Name="ROOT" Count="1">
      <NODE Type="0" Name="Friday" Count="2">
        <NODE Name="Warm up" Type="1" KeyType="0" Entries="2">
          <TRACK Key="11"/>
          <TRACK Key="12"/>
        </NODE>
        <NODE Name="Peak" Type="1" KeyType="0" Entries="2">
          <TRACK Key="13"/>
          <TRACK Key="11"/>
        </NODE>
      </NODE>
    </NODE>
  </PLAYLISTS>
</DJ_PLAYLISTS>
)";
}

}  // namespace

// The DJ's rekordbox library comes in through the browser's menu with its
// playlists as lists, the hot cues reach a deck loading the song (replacing
// the ones Zonda held, as ticked), the summary names the missing song; a
// damaged file is refused with its line named and adds nothing; a list goes
// back out as rekordbox XML with its cues.
TEST_F(ProgramLibraryImport, RekordboxLibraryInThroughTheBrowserAndAListBackOut) {
  const std::string music = inst_.File("music");
  fs::create_directories(music);
  const std::string kick = music + "/kick one.wav", other = music + "/other.wav", gone = music + "/gone.wav";
  WriteDeckWav(kick, SineStereo(44100 * 4, 440, 440, 0.3));
  WriteDeckWav(other, SineStereo(44100 * 3, 660, 660, 0.3));
  const std::string xml = inst_.File("rekordbox.xml");
  std::ofstream(xml) << RekordboxLibrary();
  std::string damaged = RekordboxLibrary();
  damaged.resize(damaged.find("<PLAYLISTS>") + 40);  // cut inside the playlists
  const std::string broken = inst_.File("broken.xml");
  std::ofstream(broken) << damaged;

  TAnswers answers;
  Start();
  // Zonda already holds a hot cue for the song: the import replaces it, as ticked.
  TSongRecord held;
  held.Name = SongNameOf(kick);
  held.Slots[0] = 12345;
  ASSERT_TRUE(WriteSongRecord(held));
  Browser().Places = [] { return std::vector<TSKINTreeNode::Place>{}; };
  Browser().RebuildExplorer();
  const int listsBefore = View().ListCount();

  // Cancel in the import window: nothing is read, nothing added.
  answers.ImportWindow = [](TLibraryImportDialog& d) { QTest::mouseClick(d.CancelButton, Qt::LeftButton); };
  answers.MenuCommands = {"import_library"};
  answers.Files = {xml};
  ClickBrowserRow("Explorer", Qt::RightButton);
  ASSERT_EQ(answers.ImportWindows, 1);
  EXPECT_TRUE(answers.Boxes.empty());
  EXPECT_EQ(View().ListCount(), listsBefore);

  // A damaged file: the message names the file and the line; no list is added.
  answers.ImportWindow = nullptr;
  answers.MenuCommands = {"import_library"};
  answers.Files = {broken};
  ClickBrowserRow("Explorer", Qt::RightButton);
  ASSERT_EQ(answers.ImportWindows, 2);
  ASSERT_EQ(answers.Boxes.size(), 1u);
  EXPECT_NE(answers.Boxes[0].find("broken.xml"), std::string::npos) << answers.Boxes[0];
  EXPECT_NE(answers.Boxes[0].find("line"), std::string::npos) << answers.Boxes[0];
  EXPECT_EQ(View().ListCount(), listsBefore);
  EXPECT_EQ(answers.DialogModes, std::vector<QFileDialog::AcceptMode>(2, QFileDialog::AcceptOpen));

  // The real library, with the folder mapping and the replace option ticked.
  QImage window;
  std::string kindShown;
  answers.ImportWindow = [&](TLibraryImportDialog& d) {
    kindShown = d.KindLabel->text().toStdString();
    EXPECT_FALSE(d.Overwrite->isChecked()) << "off by default";
    QTest::mouseClick(d.Overwrite, Qt::LeftButton, {}, QPoint(8, d.Overwrite->height() / 2));
    QTest::keyClicks(d.PathFrom, "/Volumes/DJ/Music/");
    QTest::keyClicks(d.PathTo, QString::fromStdString(music + "/"));
    window = d.grab().toImage();
    if (const char* shot = std::getenv("ZONDA_IMPORT_SCREENSHOT")) window.save(shot);
    QTest::mouseClick(d.ImportButton, Qt::LeftButton);
  };
  answers.Boxes.clear();
  answers.MenuCommands = {"import_library"};
  answers.Files = {xml};
  ClickBrowserRow("Lists", Qt::RightButton);
  ASSERT_EQ(answers.ImportWindows, 3);
  EXPECT_EQ(kindShown, "rekordbox");
  EXPECT_GE(window.width(), 400);
  ASSERT_EQ(answers.Boxes.size(), 1u) << "the summary";
  EXPECT_NE(answers.Boxes[0].find(gone), std::string::npos) << "the summary names the missing song:\n" << answers.Boxes[0];

  const int warmUp = ListNamed("Warm up"), peak = ListNamed("Peak");
  ASSERT_GT(warmUp, listsBefore);
  ASSERT_GT(peak, listsBefore);
  EXPECT_EQ(Paths(warmUp), (std::vector<std::string>{kick, other}));
  EXPECT_EQ(Paths(peak), (std::vector<std::string>{gone, kick})) << "a missing song is listed all the same";
  EXPECT_EQ(View().ListCount(), listsBefore + 2);
  // Both lists are in the browser, in the folder Friday of the folder rekordbox; a click shows one.
  for (int n : {warmUp, peak}) {
    const int id = View().GetList(n)->BrowserId;
    EXPECT_GE(Browser().RowOfNode(id), 0);
    const int friday = Browser().Tree().Parent(id);
    ASSERT_NE(Browser().Tree().FindNode(friday), nullptr);
    EXPECT_EQ(Browser().Tree().FindNode(friday)->Caption, "Friday");
    const TBrowserLine* source = Browser().Tree().FindNode(Browser().Tree().Parent(friday));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Caption, "rekordbox");
  }
  ClickBrowserList(warmUp, Qt::LeftButton);
  ASSERT_EQ(View().CurrentIndex(), warmUp);

  // A deck loading the song has its hot cues (A and C, at 44.1 kHz).
  TSoundSource& a = *z().Deck(0);
  ASSERT_TRUE(Lists().LoadRow(0, 1));
  ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && a.LoadAnnounced.load() && a.FileName == kick; }));
  EXPECT_NEAR(a.CueSlot(1), 1.5 * 44100, 1) << "hot cue A replaces the one Zonda held";
  EXPECT_EQ(a.CueSlot(2), 0);
  EXPECT_NEAR(a.CueSlot(3), 2.25 * 44100, 1);

  // The shown list goes out as rekordbox XML from its menu; read back, it has
  // the songs in order and the hot cues.
  const std::string out = inst_.File("exported.xml");
  answers.Boxes.clear();
  answers.MenuCommands = {"export_rekordbox"};
  answers.Files = {out};
  ClickBrowserList(warmUp, Qt::RightButton);
  EXPECT_TRUE(answers.Boxes.empty()) << answers.Boxes.front();
  EXPECT_EQ(answers.DialogModes.back(), QFileDialog::AcceptSave);
  TImportedLibrary back;
  std::string error;
  ASSERT_TRUE(ReadLibraryFile(out, back, error)) << error;
  EXPECT_EQ(back.Source, TLibrarySource::Rekordbox);
  ASSERT_EQ(back.Playlists.size(), 1u);
  std::function<const TImportedPlaylist*(const TImportedPlaylist&)> firstList =
      [&](const TImportedPlaylist& p) -> const TImportedPlaylist* {
    if (!p.IsFolder) return &p;
    for (const TImportedPlaylist& c : p.Children)
      if (const TImportedPlaylist* f = firstList(c)) return f;
    return nullptr;
  };
  const TImportedPlaylist* list = firstList(back.Playlists[0]);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Tracks.size(), 2u);
  EXPECT_EQ(back.Tracks[list->Tracks[0]].Path, kick);
  EXPECT_EQ(back.Tracks[list->Tracks[1]].Path, other);
  std::vector<std::pair<int, double>> hotCues;
  for (const TImportedCue& c : back.Tracks[list->Tracks[0]].Cues)
    if (c.Kind == TImportedCueKind::HotCue) hotCues.emplace_back(c.Slot, c.StartSeconds);
  ASSERT_EQ(hotCues.size(), 2u);
  EXPECT_EQ(hotCues[0].first, 0);
  EXPECT_NEAR(hotCues[0].second, 1.5, 0.001);
  EXPECT_EQ(hotCues[1].first, 2);
  EXPECT_NEAR(hotCues[1].second, 2.25, 0.001);

  // Renamed, a list stays in its folder.
  ClickBrowserList(peak, Qt::LeftButton);
  Lists().EditList("Closing");
  EXPECT_EQ(View().GetList(peak)->Name, "rekordbox/Friday/Closing");
  const int row = Browser().RowOfNode(View().GetList(peak)->BrowserId);
  ASSERT_GE(row, 0);
  EXPECT_EQ(Browser().GetLine(row)->Caption, "Closing");
}

}  // namespace zonda::test
