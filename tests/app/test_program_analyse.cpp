// The library's beat grids in the running program (null audio device,
// offscreen): "Analyse" from a song row's menu fills the BPM column with each
// generated track's tempo to one decimal (the marked rows only, or the whole
// list), sorts by value, names a damaged file, and survives a restart through
// the grid store's file; a cancel leaves the window working and stores only
// the songs that finished; closing the program during a run ends it; the beat
// display draws the deck's grid beats where the track's kicks are, and the
// song's row takes the grid the deck found.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>

#include "analysis/BeatGridStore.h"
#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "app/ZondaApp.h"
#include "decoding/core/DecoderLock.h"
#include "engine/SoundSource.h"
#include "lists/SongListTemplate.h"
#include "lists/ui/ListeQZ.h"
#include "skin/ActionTables.h"
#include "skin/ui/TSKINBeatDisplay.h"
#include "tests/app/ProgramListSupport.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/BeatTrack.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

namespace fs = std::filesystem;

struct Track {
  std::string Name;
  BeatRecipe Recipe;
};

class ProgramAnalyse : public TWithSongList<TSuiteProgram> {
 protected:
  // Writes the tracks into the test's folder; their paths in order.
  std::vector<std::string> WriteTracks(const std::vector<Track>& tracks) {
    std::vector<std::string> files;
    for (const Track& t : tracks) {
      files.push_back(dir_.file(t.Name));
      WriteDeckWav(files.back(), KickTrack(t.Recipe));
    }
    return files;
  }
  // Right-click on the first shown row, then the menu's "Analyse" entry.
  void AnalyseFromRowMenu() {
    QAction* analyse = RowMenuEntry(1, "listmenu_analyse");
    ASSERT_NE(analyse, nullptr);
    Lists().RowMenu().hide();
    analyse->trigger();
    ASSERT_TRUE(Lists().Analysing());
    ASSERT_NE(Lists().AnalysisProgress(), nullptr);
    EXPECT_TRUE(Lists().AnalysisProgress()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress window holds up the main window";
  }
  std::string Bpm(int row) { return std::string(Shown().GetCell(row, ColBpm)); }
  int RowOf(const std::string& file) {
    for (int r = 1; r <= Shown().RowCount(); ++r)
      if (Shown().GetCell(r, ColPath) == file) return r;
    return 0;
  }
  static bool Stored(const std::string& file) { return TBeatGridStore::Shared().Find(file).has_value(); }
};

const std::regex kOneDecimal("[0-9]{3}\\.[0-9]");

TEST_F(ProgramAnalyse, FillsTheBpmColumnSortsByValueNamesADamagedFileAndSurvivesARestart) {
  const std::vector<Track> tracks = {
      {"a.wav", {.seconds = 30, .bpm = 128.0, .firstBeatFrame = 7000, .hatAmplitude = 0.1}},
      {"b.wav", {.seconds = 30, .bpm = 87.5, .firstBeatFrame = 12345}},
      {"c.wav", {.seconds = 30, .bpm = 131.7, .firstBeatFrame = 777, .hatAmplitude = 0.1}},
      {"d.wav", {.seconds = 30, .bpm = 123.45, .firstBeatFrame = 2000, .hatAmplitude = 0.15}},
  };
  std::vector<std::string> files = WriteTracks(tracks);
  // A song file whose content is not audio: its row stays, it is named at the end.
  const std::string broken = dir_.file("broken.wav");
  {
    std::ofstream out(broken, std::ios::binary);
    out << "RIFF\x10\x00\x00\x00WAVEjunkjunkjunkjunkjunk";
  }
  std::vector<std::string> all = files;
  all.insert(all.begin() + 2, broken);
  ShowSongs(all);

  // Marked rows only: a and b (rows 1 and 2), marked with Insert.
  Shown().SetCursor(0, 1);
  QTest::keyClick(&Form(), Qt::Key_Insert);
  QTest::keyClick(&Form(), Qt::Key_Insert);
  ASSERT_EQ(Shown().MarkCount(), 2);
  AnalyseFromRowMenu();
  ASSERT_TRUE(WaitFor([&] { return !Lists().Analysing(); }, 120000));
  EXPECT_EQ(Lists().AnalysisProgress(), nullptr) << "the progress window closes at the end";
  EXPECT_EQ(Lists().AnalysisReport(), nullptr) << "nothing to report";
  for (int i = 0; i < 2; ++i) {
    const std::string t = Bpm(RowOf(files[static_cast<size_t>(i)]));
    EXPECT_TRUE(std::regex_match(t, kOneDecimal)) << t;
    EXPECT_NEAR(std::atof(t.c_str()), tracks[static_cast<size_t>(i)].Recipe.bpm, 0.1) << tracks[static_cast<size_t>(i)].Name;
  }
  EXPECT_EQ(Bpm(RowOf(files[2])), "") << "an unmarked row is left alone";
  EXPECT_FALSE(Stored(files[2]));

  // No marks: the whole list; the songs already known are answered by the store.
  Shown().ClearMarks();
  AnalyseFromRowMenu();
  ASSERT_TRUE(WaitFor([&] { return !Lists().Analysing(); }, 120000));
  for (size_t i = 0; i < tracks.size(); ++i) {
    const std::string t = Bpm(RowOf(files[i]));
    EXPECT_TRUE(std::regex_match(t, kOneDecimal)) << tracks[i].Name << ": " << t;
    EXPECT_NEAR(std::atof(t.c_str()), tracks[i].Recipe.bpm, 0.1) << tracks[i].Name;
  }
  EXPECT_EQ(Bpm(RowOf(broken)), "");
  QMessageBox* report = Lists().AnalysisReport();
  ASSERT_NE(report, nullptr) << "the damaged file is reported";
  EXPECT_TRUE(report->isVisible());
  EXPECT_NE(report->text().toStdString().find(broken), std::string::npos) << report->text().toStdString();
  EXPECT_NE(report->text().toStdString().find("(1)"), std::string::npos) << report->text().toStdString();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the report waits without holding up the main window";
  if (const char* shot = std::getenv("ZONDA_TEST_SHOTS")) report->grab().save(QString(shot) + "/analyse-report.png");
  report->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(WaitFor([&] { return Lists().AnalysisReport() == nullptr; }));

  // A click on the BPM header sorts by tempo: 87.5 before 123.45 (text order
  // would put "87.5" last); the song without a tempo comes last.
  TColoana* bpm = Shown().GetColumn(ColBpm);
  ASSERT_NE(bpm, nullptr);
  bpm->Visible = true;
  View().Redraw();
  const QRect header = View().HeaderRect(ColBpm);
  ASSERT_FALSE(header.isEmpty());
  QTest::mouseClick(&View(), Qt::LeftButton, {}, header.center());
  std::vector<std::string> order;
  for (int r = 1; r <= Shown().RowCount(); ++r) order.emplace_back(Shown().GetCell(r, ColPath));
  EXPECT_EQ(order, (std::vector<std::string>{files[1], files[3], files[0], files[2], broken}));

  // A restart: the list keeps its column, and the store's file answers for
  // the songs wherever they are added again.
  const std::string storeFile = TBeatGridStore::Shared().Path();
  const std::vector<std::string> before = {Bpm(1), Bpm(2), Bpm(3), Bpm(4)};
  StopProgram();
  StartProgram();
  ASSERT_EQ(Shown().RowCount(), 5);
  EXPECT_EQ((std::vector<std::string>{Bpm(1), Bpm(2), Bpm(3), Bpm(4)}), before);
  TBeatGridStore reread(storeFile);
  for (size_t i = 0; i < tracks.size(); ++i) {
    const auto stored = reread.Find(files[i]);
    ASSERT_TRUE(stored.has_value()) << tracks[i].Name << " is not in " << storeFile;
    EXPECT_NEAR(stored->Grid.BPM, tracks[i].Recipe.bpm, 0.1) << tracks[i].Name;
  }
  EXPECT_FALSE(reread.Find(broken).has_value());
  ShowSongs({files[0], files[1]});
  EXPECT_EQ(Bpm(1), before[2]) << "a new row of a known song shows the store's tempo";
  EXPECT_EQ(Bpm(2), before[0]);
}

TEST_F(ProgramAnalyse, ACancelLeavesTheWindowWorkingAndStoresOnlyFinishedSongs) {
  std::vector<Track> tracks;
  for (int i = 0; i < 6; ++i)
    tracks.push_back({"song" + std::to_string(i) + ".wav",
                      {.seconds = 60, .bpm = 120.0 + 2.0 * i, .firstBeatFrame = 3000, .hatAmplitude = 0.1}});
  const std::vector<std::string> files = WriteTracks(tracks);
  ShowSongs(files);
  AnalyseFromRowMenu();
  // Two songs done, then every decoder held still: the run waits at its next read.
  ASSERT_TRUE(WaitFor([&] { return !Bpm(2).empty(); }, 120000));
  std::unique_lock decoders(DecoderLock());
  QProgressDialog* progress = Lists().AnalysisProgress();
  ASSERT_NE(progress, nullptr);
  // The main window works meanwhile: the focus moves with the keys.
  Shown().SetCursor(0, 1);
  QTest::keyClick(&Form(), Qt::Key_Down);
  EXPECT_EQ(Shown().CursorRow(0), 2);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  if (const char* shot = std::getenv("ZONDA_TEST_SHOTS")) progress->grab().save(QString(shot) + "/analyse-progress.png");
  QPushButton* cancel = progress->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  decoders.unlock();
  ASSERT_TRUE(WaitFor([&] { return !Lists().Analysing(); }, 60000));
  EXPECT_EQ(Lists().AnalysisProgress(), nullptr);
  EXPECT_EQ(Lists().AnalysisReport(), nullptr);
  // Only whole songs are stored, each shown; the last one was never reached.
  int stored = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const bool inStore = Stored(files[i]);
    stored += inStore ? 1 : 0;
    EXPECT_EQ(inStore, !Bpm(static_cast<int>(i) + 1).empty()) << tracks[i].Name;
    if (inStore) {
      EXPECT_NEAR(std::atof(Bpm(static_cast<int>(i) + 1).c_str()), tracks[i].Recipe.bpm, 0.1);
    }
    if (i > 0 && inStore) {
      EXPECT_TRUE(Stored(files[i - 1])) << "in list order";
    }
  }
  EXPECT_GE(stored, 2);
  EXPECT_LT(stored, 6) << "the cancel stopped the run";
  // The command runs again at once and finishes the rest.
  AnalyseFromRowMenu();
  ASSERT_TRUE(WaitFor([&] { return !Lists().Analysing(); }, 120000));
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(Stored(files[i])) << tracks[i].Name;
}

TEST_F(ProgramAnalyse, ClosingTheProgramDuringARunEndsItAndLeavesAReadableStore) {
  std::vector<Track> tracks;
  for (int i = 0; i < 4; ++i)
    tracks.push_back({"long" + std::to_string(i) + ".wav",
                      {.seconds = 90, .bpm = 100.0 + 5.0 * i, .firstBeatFrame = 1000, .hatAmplitude = 0.1}});
  const std::vector<std::string> files = WriteTracks(tracks);
  ShowSongs(files);
  AnalyseFromRowMenu();
  QProgressDialog* progress = Lists().AnalysisProgress();
  ASSERT_TRUE(WaitFor([&] { return progress->labelText().contains("long0.wav"); }));
  Form().ClosingConfirmed = true;
  Form().close();  // returns only once the run has stopped
  started_ = false;
  EXPECT_FALSE(Lists().Analysing());
  app_.reset();
  // Whatever was stored reads back whole, each song with its own tempo.
  TBeatGridStore reread(TBeatGridStore::Shared().Path());
  for (size_t i = 0; i < files.size(); ++i) {
    if (const auto g = reread.Find(files[i])) {
      EXPECT_NEAR(g->Grid.BPM, tracks[i].Recipe.bpm, 0.1) << tracks[i].Name;
    }
  }
  EXPECT_FALSE(reread.Find(files.back()).has_value()) << "the run did not go on to the end";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(TBeatGridStore::Shared().Path()).parent_path(), ec))
    EXPECT_EQ(e.path().filename().string().find("beatgrids.txt."), std::string::npos)
        << "left behind: " << e.path();
}

TEST_F(ProgramAnalyse, TheBeatDisplayDrawsTheGridsBeatsWhereTheKicksAre) {
  const BeatRecipe recipe{.seconds = 40, .bpm = 125.0, .firstBeatFrame = 4321, .hatAmplitude = 0.1};
  const std::vector<std::string> files = WriteTracks({{"grid.wav", recipe}});
  ShowSongs(files);
  ASSERT_TRUE(Form().load_but_Click(0, files[0]));
  TSoundSource& deck = *app_->Deck(0);
  ASSERT_TRUE(WaitFor([&] { return deck.Loaded.load() && !deck.LoadPending.load(); }, 60000));
  TActionTables& t = *app_->Actions();
  TBeatDisplayAction& action = t.BeatDisplay(t.FindBeatDisplayAction("decka"));
  ASSERT_TRUE(action.IsBound());
  auto& display = *Form().Skins().BeatDisplays().at(static_cast<size_t>(action.ControlIndex()));
  action.SetStandardWave(true);
  // Twenty seconds in, far from the cue point at the first kick.
  const double position = 20.0 * 44100.0;
  deck.RequestSeek(static_cast<int32_t>(position));
  ASSERT_TRUE(WaitFor([&] { return !deck.SeekPending.load() && deck.PositionFrame() == static_cast<int32_t>(position); }));
  // Without the grid as tempo source the analysis' marks show.
  deck.SetUseGrid(false);
  ASSERT_TRUE(WaitFor([&] { return !display.GridShown() && deck.ChunkAnalysed(static_cast<int32_t>(position / 264600.0)); }, 60000));
  deck.SetUseGrid(true);
  ASSERT_TRUE(WaitFor([&] { return deck.HasGrid(); }, 60000));
  ASSERT_TRUE(WaitFor([&] { return display.GridShown() && !display.GridMarks().empty(); }));
  QTest::qWait(0);
  const std::vector<TGridMark> marks = display.GridMarks();
  const QImage picture = display.Picture();
  if (const char* shot = std::getenv("ZONDA_TEST_SHOTS")) picture.save(QString(shot) + "/grid-display.png");
  const int w = display.width();
  ASSERT_EQ(picture.width(), w);
  // The kicks of the track in view, by the column the display gives a frame:
  // the play position in the middle, 441 frames a column.
  const double beat = BeatFramesOf(recipe.bpm);
  std::vector<double> kickColumns;
  for (double f = recipe.firstBeatFrame; f < recipe.seconds * 44100.0; f += beat) {
    const double column = w / 2.0 + (f - position) / 441.0;
    if (column >= 2.0 && column <= w - 3.0) kickColumns.push_back(column);
  }
  ASSERT_GE(kickColumns.size(), 3u);
  std::vector<TGridMark> inView;
  for (const TGridMark& m : marks)
    if (m.Column >= 1 && m.Column <= w - 2) inView.push_back(m);
  ASSERT_EQ(inView.size(), kickColumns.size());
  for (size_t i = 0; i < inView.size(); ++i)
    EXPECT_NEAR(inView[i].Column, kickColumns[i], 1.5) << "beat " << i;
  // One beat in four starts a bar.
  for (size_t i = 4; i < inView.size(); ++i) EXPECT_EQ(inView[i].BarStart, inView[i - 4].BarStart) << i;
  int barStarts = 0;
  for (size_t i = 0; i < std::min<size_t>(4, inView.size()); ++i) barStarts += inView[i].BarStart ? 1 : 0;
  if (inView.size() >= 4) {
    EXPECT_EQ(barStarts, 1);
  }
  // On the picture: a line in the data colour at every beat, and nowhere else
  // outside the waveform: a row between a bar start's caps and the waveform,
  // clear of the beat difference indicator.
  const QRgb data = ToRgb(display.Params().dataColor);
  const TSKINBeatDisplayParams& params = display.Params();
  const QRect indicator = params.beatDiffVisible ? QRect(params.beatDiff, QSize(40, 5)) : QRect();
  const int row = indicator.contains(indicator.left(), 4) ? display.height() - 6 : 4;
  ASSERT_FALSE(indicator.contains(indicator.left(), row));
  std::set<int> lines;
  for (const TGridMark& m : inView) lines.insert(m.Column);
  for (int x = 1; x <= w - 2; ++x) {
    if (x == w / 2 - 1 || x == w / 2) continue;  // the play position
    const bool drawn = picture.pixel(x, row) == data;
    EXPECT_EQ(drawn, lines.count(x) == 1) << "column " << x << ", row " << row;
  }
  // The deck's grid went into the store, and the song's row shows it.
  ASSERT_TRUE(WaitFor([&] { return !Bpm(1).empty(); }));
  EXPECT_TRUE(std::regex_match(Bpm(1), kOneDecimal)) << Bpm(1);
  EXPECT_NEAR(std::atof(Bpm(1).c_str()), recipe.bpm, 0.1);
  // The tempo source back on the analysis: no grid beats.
  deck.SetUseGrid(false);
  ASSERT_TRUE(WaitFor([&] { return !display.GridShown(); }));
}

}  // namespace
}  // namespace zonda::test
