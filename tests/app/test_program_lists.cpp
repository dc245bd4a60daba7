// The lists, skins, drops, CD tracks and the recorder in the running program
// (null audio device, offscreen): the detected tempo written into rows named
// beyond ASCII; a skin that cannot be read refused with the current one kept,
// and the list, search box and browser following every skin change; files
// dropped on the window going to the list, and on a beat display into its
// deck with one History row; a disc image's tracks in the explorer, a deck
// playing one holding the tray locked, and the browser creeping 5 pixels per
// drag move near its edges; the REC button's save dialog and its time.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/ConfigurationDialog.h"
#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "app/SingleInstance.h"
#include "app/ZondaApp.h"
#include "decoding/cda/DecoderCDA.h"
#include "engine/Recorder.h"
#include "engine/SoundSource.h"
#include "lists/SongListTemplate.h"
#include "lists/ui/ListeQZ.h"
#include "skin/ActionTables.h"
#include "skin/ui/TSKINTreeNode.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/BeatTrack.h"
#include "tests/support/CDImage.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

namespace fs = std::filesystem;

// The running program on the null device, with a fresh installation.
class ProgramLists : public TRunningProgram {
 protected:
  TMainFormLists& Lists() { return Form().Lists(); }
  TLista& Shown() { return Lists().View().Shown(); }
  TTextAction& Text(const char* name) { return z().Actions()->Text(z().Actions()->FindTextAction(name)); }
  // The centre of the control bound to beat display action name, in the window.
  QPoint BeatDisplayCentre(const char* name) {
    const TBeatDisplayAction& a = z().Actions()->BeatDisplay(z().Actions()->FindBeatDisplayAction(name));
    EXPECT_TRUE(a.IsBound()) << name;
    QWidget& w = *Form().Skins().BeatDisplays().at(static_cast<size_t>(a.ControlIndex()));
    return w.mapTo(&Form(), QPoint(w.width() / 2, w.height() / 2));
  }
  // Drops files on the window's child widget under `at` (the window itself
  // where no child is), as the desktop does.
  void DropFiles(const std::vector<std::string>& files, QPoint at) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& f : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    mime.setUrls(urls);
    QWidget* target = Form().childAt(at);
    if (target == nullptr) target = &Form();
    const QPoint local = target->mapFrom(&Form(), at);
    QDragEnterEvent enter(local, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(local), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
  }
  // Clicks the browser row whose caption is `caption`.
  void ClickBrowserRow(const std::string& caption) {
    TSKINTreeNode& b = *Lists().Browser();
    ASSERT_TRUE(b.isVisible());
    for (int r = 0; r < b.RowCount(); ++r) {
      if (b.GetLine(r)->Caption != caption) continue;
      const QRect rect = b.RowRect(r);
      ASSERT_TRUE(b.rect().contains(rect.center())) << caption << " is scrolled away";
      QTest::mouseClick(&b, Qt::LeftButton, {}, rect.center());
      return;
    }
    FAIL() << "no browser row " << caption;
  }
  std::vector<std::string> Paths(TLista& l) {
    std::vector<std::string> out;
    for (int r = 1; r <= l.RowCount(); ++r) out.emplace_back(l.GetCell(r, ColPath));
    return out;
  }

};

// Records the tray calls of the CD decoders.
class TTrayCounter : public TCDTrayLayer {
 public:
  TTrayCounter() { SetCDTrayLayer(this); }
  ~TTrayCounter() override { SetCDTrayLayer(nullptr); }
  bool SetLocked(const std::string&, bool locked) override {
    std::lock_guard guard(mutex_);
    locks_ += locked ? 1 : -1;
    return true;
  }
  int Locks() {
    std::lock_guard guard(mutex_);
    return locks_;
  }

 private:
  std::mutex mutex_;
  int locks_ = 0;
};

}  // namespace

// A song named with é, Ü and ß: the deck shows it upper-cased as Unicode
// ("STRASSE"), and the tempo detected while it played reaches its rows in the
// Database and in History when the next song replaces it.
TEST_F(ProgramLists, DetectedTempoReachesRowsNamedBeyondAscii) {
  const std::string song = inst_.File("Caf\xC3\xA9 \xC3\x9C" "ber Stra\xC3\x9F" "e.wav");
  const std::string next = inst_.File("next.wav");
  WriteDeckWav(song, KickTrack({.seconds = 60.0, .bpm = 125.0, .firstBeatFrame = 2000.0}));
  WriteDeckWav(next, SineStereo(44100 * 3, 440, 440, 0.3));
  TDialogAnswerer boxes;
  Start();
  Lists().AddFiles({QString::fromStdString(song), QString::fromStdString(next), QString::fromStdString(song)});
  ASSERT_EQ(Shown().RowCount(), 3);
  TSoundSource& a = *z().Deck(0);
  ASSERT_TRUE(Lists().LoadRow(0, 1));
  ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && a.LoadAnnounced.load(); }));
  const std::string shown = QString::fromStdString(fs::path(song).filename().string()).toUpper().toStdString();
  ASSERT_NE(shown.find("STRASSE"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return Text("decka_songname").Text() == shown; })) << Text("decka_songname").Text();
  const auto votes = [&] {
    const int bpm = a.DetectedBPM.load();
    return bpm >= kBPMHistogramLow && bpm <= kBPMHistogramHigh
               ? a.BPMHistogram[static_cast<size_t>(bpm - kBPMHistogramLow)].load()
               : 0;
  };
  // A stopped deck analyses the chunks around its place: going through the
  // song gathers the votes a tempo needs.
  for (int32_t k = 0; k < 10 && votes() <= 3; ++k) {
    a.RequestSeek(k * kChunkFrames + 1000);
    ASSERT_TRUE(WaitFor([&] { return !a.SeekPending.load() && a.ChunkAnalysed(k); })) << "chunk " << k;
  }
  ASSERT_GT(votes(), 3) << "no tempo detected";
  const int bpm = a.DetectedBPM.load();
  EXPECT_NEAR(bpm, 125, 1);
  ASSERT_TRUE(Lists().LoadRow(0, 2));
  char want[8];
  std::snprintf(want, sizeof want, "%03d", bpm);
  EXPECT_EQ(Shown().GetCell(1, ColBpm), want);
  EXPECT_EQ(Shown().GetCell(3, ColBpm), want);
  EXPECT_EQ(Shown().GetCell(2, ColBpm), "");
  TLista& history = *Lists().View().GetList(2);
  ASSERT_GE(history.RowCount(), 1);
  EXPECT_EQ(history.GetCell(1, ColBpm), want);
  EXPECT_TRUE(WaitFor([&] { return a.LoadAnnounced.load() && a.FileName == next; }));
}

// Skin changes from the skin editing tool and the configuration window: a
// skin whose picture cannot be decoded is refused with a message and the
// current skin keeps its controls;
// the list, search box and browser move to each new skin's places, and are
// hidden when the new skin's description stops before placing them.
TEST_F(ProgramLists, UnreadableSkinIsRefusedAndTheListsFollowEverySkinChange) {
  const std::string skins = inst_.Tree() + "/skins/";
  const std::string body = R"(<zondaskin targetversion="1" screenwidth="800" screenheight="600" skinname="%s">
<button posx="0" posy="0" width="20" height="20" action="close"/>
%s
<list posx="300" posy="320" width="480" height="250"/>
<search posx="300" posy="290" width="200" height="20"/>
<listsview posx="10" posy="300" width="250" height="280"/>
</zondaskin>)";
  auto writeSkin = [&](const char* base, const char* name, const char* stray, bool goodPicture) {
    char xml[1024];
    std::snprintf(xml, sizeof xml, body.c_str(), name, stray);
    std::ofstream(skins + base + ".xml") << xml;
    if (goodPicture) {
      QImage sheet(800, 600, QImage::Format_RGB32);
      sheet.fill(Qt::darkGreen);
      ASSERT_TRUE(sheet.save(QString::fromStdString(skins + base + ".bmp"), "BMP"));
    } else {
      std::ofstream(skins + base + ".bmp") << "BM this is no picture";
    }
  };
  writeSkin("broken", "Broken", "", false);
  writeSkin("moved", "Moved", "", true);
  writeSkin("stray", "Stray", "<group></group>", true);
  TDialogAnswerer boxes;
  Start();
  const size_t buttonsAtStart = Form().Skins().Buttons().size();
  // The skin editing tool's message names the broken skin: refused, said why.
  {
    QSettings store(QString::fromStdString(inst_.ConfigFile()), QSettings::IniFormat);
    store.setValue("SkinTest", QString::fromStdString(skins + "broken"));
  }
  ASSERT_TRUE(TSingleInstance::SendSkinTest());
  ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }, 5000));
  EXPECT_NE(boxes.texts[0].find("broken.bmp cannot be read"), std::string::npos) << boxes.texts[0];
  EXPECT_TRUE(Form().Skins().SkinLoaded());
  EXPECT_EQ(Form().Skins().Buttons().size(), buttonsAtStart);
  boxes.texts.clear();

  ClickSkinButton(z(), "menu");
  TConfiguration& cfg = *z().Configuration();
  ASSERT_TRUE(WaitFor([&] { return cfg.isVisible(); }));
  QComboBox& choice = *cfg.Combo("sel_skin");
  const int before = choice.currentIndex();
  auto choose = [&](const char* text) {
    const int i = choice.findText(QString(text));
    ASSERT_GE(i, 0) << text;
    choice.setCurrentIndex(i);
  };
  const QRect listBefore = Lists().View().geometry();
  const size_t buttonsBefore = Form().Skins().Buttons().size();
  ASSERT_TRUE(Lists().View().isVisible());

  choose("Broken (800x600)");
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("broken.bmp cannot be read"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(choice.currentIndex(), before) << "the skin in use is shown again";
  EXPECT_TRUE(Form().Skins().SkinLoaded());
  EXPECT_EQ(Form().Skins().Buttons().size(), buttonsBefore);
  EXPECT_TRUE(z().Actions()->Button(z().Actions()->FindButtonAction("menu")).IsBound());
  EXPECT_FALSE(Form().Skins().SkinImage().isNull());
  EXPECT_TRUE(Lists().View().isVisible());
  EXPECT_EQ(Lists().View().geometry(), listBefore);

  choose("Moved (800x600)");
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(Lists().View().geometry(), QRect(300, 320, 480, 250));
  EXPECT_EQ(Lists().SearchBox().geometry(), QRect(300, 290, 200, 20));
  EXPECT_EQ(Lists().Browser()->geometry(), QRect(10, 300, 250, 280));
  EXPECT_TRUE(Lists().View().isVisible() && Lists().SearchBox().isVisible() && Lists().Browser()->isVisible());

  choose("Stray (800x600)");  // stops at the stray tag, before its list
  EXPECT_FALSE(Form().Skins().SkinLoaded());
  EXPECT_TRUE(Lists().View().isHidden());
  EXPECT_TRUE(Lists().SearchBox().isHidden());
  EXPECT_TRUE(Lists().Browser()->isHidden());
  QTest::mouseClick(cfg.findChild<QPushButton*>("OK"), Qt::LeftButton);
}

// Files dropped on the window away from the beat displays join the shown
// list (a folder with its songs), whichever control they land on; the decks
// stay empty. A file dropped on deck B's beat display loads into deck B and
// is added to History once.
TEST_F(ProgramLists, FilesDroppedOnTheWindowGoToTheListAndOnABeatDisplayIntoItsDeckOnce) {
  const std::string one = inst_.File("one.wav"), two = inst_.File("two.wav");
  WriteDeckWav(one, SineStereo(44100 * 3, 440, 440, 0.3));
  WriteDeckWav(two, SineStereo(44100 * 3, 660, 660, 0.3));
  fs::create_directories(inst_.File("folder/inner"));
  const std::string three = inst_.File("folder/inner/three.wav");
  WriteDeckWav(three, SineStereo(44100 * 3, 880, 880, 0.3));
  TDialogAnswerer boxes;
  Start();
  ASSERT_EQ(Shown().RowCount(), 0);
  // On the window's background, on the right half, and on a skin button.
  DropFiles({one}, QPoint(Form().width() * 3 / 4, 5));
  DropFiles({two, inst_.File("folder")}, QPoint(3, Form().height() - 3));
  const TButtonAction& play = z().Actions()->Button(z().Actions()->FindButtonAction("deckb_play_pause"));
  ASSERT_TRUE(play.IsBound());
  QWidget& button = *Form().Skins().Buttons().at(static_cast<size_t>(play.ControlIndex()));
  DropFiles({one}, button.mapTo(&Form(), QPoint(button.width() / 2, button.height() / 2)));
  EXPECT_EQ(Paths(Shown()), (std::vector<std::string>{one, two, three, one}));
  EXPECT_TRUE(z().Deck(0)->FileName.empty());
  EXPECT_TRUE(z().Deck(1)->FileName.empty());

  DropFiles({two, one}, BeatDisplayCentre("deckb"));
  TSoundSource& b = *z().Deck(1);
  ASSERT_TRUE(WaitFor([&] { return b.LoadOk.load() && b.LoadAnnounced.load(); }));
  EXPECT_EQ(b.FileName, two);
  EXPECT_TRUE(z().Deck(0)->FileName.empty());
  EXPECT_EQ(Shown().RowCount(), 4);
  EXPECT_EQ(Paths(*Lists().View().GetList(2)), std::vector<std::string>{two}) << "History";
  EXPECT_TRUE(boxes.texts.empty());
}

// The explorer lists a disc image's tracks as TrackNN.cda, both in the folder
// holding the image and for a drive entry that holds it; a deck playing a
// track keeps the tray locked until the next song replaces it. Dragging list
// rows near the browser's edges scrolls it 5 pixels per move.
TEST_F(ProgramLists, DiscTracksShowInTheExplorerLockTheTrayAndDragOverCreeps) {
  fs::create_directories(inst_.File("music"));
  const std::string cue = WriteCDImage(inst_.File("music/disc"),
                                       {SineStereo(44100 * 3, 440, 440, 0.3), SineStereo(44100 * 4, 660, 660, 0.3)});
  const std::string song = inst_.File("music/song.wav");
  WriteDeckWav(song, SineStereo(44100 * 3, 880, 880, 0.3));
  TDialogAnswerer boxes;
  TTrayCounter trays;
  Start();
  TSKINTreeNode& browser = *Lists().Browser();
  const std::string music = inst_.File("music");
  const std::string other = inst_.Tree();
  browser.Places = [=] {
    return std::vector<TSKINTreeNode::Place>{{"Music", music, false}, {"Other", other, false}, {"CD", cue, true}};
  };
  browser.RebuildExplorer();

  ClickBrowserRow("Music");
  ASSERT_EQ(Lists().View().CurrentIndex(), 4);
  std::vector<std::string> listed = Paths(Shown());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{cue + "/Track01.cda", cue + "/Track02.cda", song}));
  ClickBrowserRow("CD");
  ASSERT_EQ(Lists().View().CurrentIndex(), 4);
  EXPECT_EQ(Paths(Shown()), (std::vector<std::string>{cue + "/Track01.cda", cue + "/Track02.cda"}));
  EXPECT_EQ(Shown().GetCell(2, ColName), "Track02.cda");

  TSoundSource& a = *z().Deck(0);
  ASSERT_TRUE(Lists().LoadRow(0, 2));
  ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && a.LoadAnnounced.load(); }));
  EXPECT_EQ(a.FileName, cue + "/Track02.cda");
  EXPECT_EQ(trays.Locks(), 1) << "the tray is locked while the track is loaded";
  ClickSkinButton(z(), "decka_play_pause");
  EXPECT_TRUE(a.Playing.load());
  EXPECT_EQ(trays.Locks(), 1);
  ClickSkinButton(z(), "decka_play_pause");
  ASSERT_TRUE(Form().load_but_Click(0, song));
  ASSERT_TRUE(WaitFor([&] { return a.LoadAnnounced.load() && a.FileName == song && a.LoadOk.load(); }));
  EXPECT_TRUE(WaitFor([&] { return trays.Locks() == 0; })) << "the next song unlocks the tray";

  // Many entries, so the tree is taller than the browser.
  browser.Places = [=] {
    std::vector<TSKINTreeNode::Place> places;
    for (int i = 0; i < 40; ++i) places.push_back({"Place " + std::to_string(i), music, false});
    return places;
  };
  browser.RebuildExplorer();
  ASSERT_GT(18 * browser.RowCount(), browser.height() + 100);
  QMimeData rows;
  rows.setData(kListRowsMime, "1");
  auto dragAt = [&](int y) {
    QDragMoveEvent move(QPoint(browser.width() / 2, y), Qt::CopyAction, &rows, Qt::LeftButton, {});
    QApplication::sendEvent(&browser, &move);
  };
  // The drag enters in the middle (Qt sends its moves to the widget that took the entry).
  QDragEnterEvent enter(QPoint(browser.width() / 2, browser.height() / 2), Qt::CopyAction, &rows, Qt::LeftButton, {});
  QApplication::sendEvent(&browser, &enter);
  ASSERT_TRUE(enter.isAccepted());
  ASSERT_EQ(browser.ScrollFirst(), 0);
  const struct {
    int y, first;
  } moves[] = {{browser.height() - 4, 5}, {browser.height() - 10, 10}, {browser.height() / 2, 10}, {4, 5}, {2, 0}, {2, 0}};
  for (const auto& m : moves) {
    dragAt(m.y);
    EXPECT_EQ(browser.ScrollFirst(), m.first) << "drag at y " << m.y;
  }
  QDragLeaveEvent leave;
  QApplication::sendEvent(&browser, &leave);
  // The wheel keeps its 40 pixels a notch.
  browser.ScrollByWheel(1);
  EXPECT_EQ(browser.ScrollFirst(), 40);
}

// The REC button: the save dialog is titled "Save RECORDING" and offers
// "Microsoft WAVE (*.WAV)"; cancelling it records nothing. A recording's time
// runs in "record_time" and goes back to "00:00" when the button stops it.
TEST_F(ProgramLists, RecordButtonAsksWithItsDialogAndTheTimeGoesBackToZero) {
  TDialogAnswerer boxes;
  Start();
  const std::string file = inst_.File("set.wav");
  std::vector<std::string> titles;
  std::vector<QStringList> filters;
  bool accept = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    titles.push_back(dialog->windowTitle().toStdString());
    filters.push_back(dialog->nameFilters());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    if (accept) {
      dialog->selectFile(QString::fromStdString(file));
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog checks the name first
    } else {
      dialog->reject();
    }
  });
  answer.start(10);
  TRecorder& recorder = *z().Recorder();

  ClickSkinButton(z(), "recording");  // cancelled
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_FALSE(recorder.Recording());
  EXPECT_FALSE(fs::exists(file));

  accept = true;
  ClickSkinButton(z(), "recording");
  ASSERT_EQ(titles.size(), 2u);
  ASSERT_TRUE(recorder.Recording());
  for (size_t i = 0; i < titles.size(); ++i) {
    EXPECT_EQ(titles[i], "Save RECORDING");
    EXPECT_TRUE(filters[i].contains("Microsoft WAVE (*.WAV)")) << filters[i].join(";").toStdString();
  }
  // The time runs: one second recorded shows at least 00:01.
  ASSERT_TRUE(WaitFor([&] { return recorder.RecordedBytes() >= 176400 && Text("record_time").Text() != "00:00"; }, 60000))
      << Text("record_time").Text();
  ClickSkinButton(z(), "recording");
  EXPECT_FALSE(recorder.Recording());
  EXPECT_EQ(titles.size(), 2u) << "stopping asks nothing";
  EXPECT_EQ(Text("record_time").Text(), "00:00");
  const int64_t ticks = Form().State().Ticks;
  ASSERT_TRUE(WaitFor([&] { return Form().State().Ticks >= ticks + 3; }));
  EXPECT_EQ(Text("record_time").Text(), "00:00");
  const std::vector<uint8_t> data = ReadAll(file);
  ASSERT_GE(data.size(), 44u + 176400u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "RIFF");
  const uint32_t dataBytes = data[40] | (data[41] << 8) | (data[42] << 16) | (uint32_t(data[43]) << 24);
  EXPECT_EQ(dataBytes, data.size() - 44);
  EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace zonda::test
