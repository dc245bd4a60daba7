// The tempo source in the real program (offscreen, null device): the
// configuration window's tempo source, BPM range and keep-sync settings apply
// to both decks at once and come back after a restart; the BPM dialog on the
// beat grid scales, nudges, taps, types and reanalyses the grid of a
// generated kick track; with "Per chunk" the dialog and the read-out are the
// ones of the per-chunk analysis.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/BeatGridEdit.h"
#include "analysis/BeatGridStore.h"
#include "app/ConfigurationDialog.h"
#include "app/EditBPMForm.h"
#include "app/GridTempo.h"
#include "app/MainForm.h"
#include "app/ZondaApp.h"
#include "engine/BeatSync.h"
#include "engine/SoundSource.h"
#include "skin/ActionTables.h"
#include "tests/app/ProgramListSupport.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/BeatTrack.h"

namespace zonda::test {
namespace {

namespace fs = std::filesystem;

bool GridReady(const TSoundSource& deck) {
  return deck.GridState.load() == static_cast<int32_t>(TSoundSource::TGridState::Ready) && deck.Grid().BPM > 0.0;
}

void Tick(QCheckBox* box) {
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

void WriteSettings(const TInstallation& inst, const std::string& text) {
  fs::create_directories(fs::path(inst.ConfigFile()).parent_path());
  std::ofstream(inst.ConfigFile()) << "[General]\n" << text;
}

// How far `frame` is from the grid's nearest beat, in beats.
double OffBeat(const TBeatGrid& grid, double frame) {
  const double phase = GridPhaseAt(grid, frame);
  return std::min(phase, 1.0 - phase);
}

// A click on deck A's BPM read-out (the skin's edit button keeps its press
// until the pointer leaves it, which an offscreen test never does).
void OpenBpmDialog(TZondaApp& z) {
  TActionTables& t = *z.Actions();
  t.Text(t.FindTextAction("decka_bpm")).Handlers.OnLeftDown(0);
}

void Close(TZondaApp& z) {
  z.MainForm()->ClosingConfirmed = true;
  z.MainForm()->close();
}

TEST(ProgramTempo, TempoSettingsApplyToBothDecksAtOnceAndComeBackAfterARestart) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  const std::string track = inst.File("kicks150.wav");
  WriteDeckWav(track, KickTrack({.seconds = 30.0, .bpm = 150.0, .firstBeatFrame = 3000.0}));
  TStartOptions options;
  options.DeckAFile = track;
  {
    TZondaApp z;
    ASSERT_EQ(z.Start(options), -1);
    TSoundSource& a = *z.Deck(0);
    TSoundSource& b = *z.Deck(1);
    // The beat grid by default, on both decks.
    EXPECT_TRUE(a.UseGrid.load());
    EXPECT_TRUE(b.UseGrid.load());
    ASSERT_TRUE(WaitFor([&] { return GridReady(a); }, 120000));
    EXPECT_NEAR(a.Grid().BPM, 150.0, 0.05);
    EXPECT_TRUE(a.HasGrid());

    TConfiguration& cfg = *z.Configuration();
    ClickSkinButton(z, "menu");
    ASSERT_TRUE(WaitFor([&] { return cfg.isVisible(); }));
    QComboBox* source = cfg.Combo("TempoSourceCombo");
    QComboBox* range = cfg.Combo("BpmRangeCombo");
    QCheckBox* keep = cfg.Check("KeepSyncCheckBox");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(range, nullptr);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(source->currentText(), "Beat grid");
    EXPECT_EQ(range->currentText(), "Auto");
    EXPECT_FALSE(keep->isChecked());
    EXPECT_FALSE(z.MainForm()->KeepSync());

    // 70-140: the analysed 150 folds to 75 at once.
    KeyTo(range, 1);
    EXPECT_EQ(z.Config().BpmRange, "70-140");
    EXPECT_NEAR(a.Grid().BPM, 75.0, 0.03);
    EXPECT_NEAR(a.CurrentBPM(), 75.0, 0.03);
    KeyTo(range, 3);
    EXPECT_NEAR(a.Grid().BPM, 150.0, 0.05);
    KeyTo(range, 1);

    Tick(keep);
    EXPECT_TRUE(z.Config().KeepSync);
    EXPECT_TRUE(z.MainForm()->KeepSync());

    // Per chunk: both decks leave the grid at once; the grid-only settings rest.
    KeyTo(source, 1);
    EXPECT_FALSE(a.UseGrid.load());
    EXPECT_FALSE(b.UseGrid.load());
    EXPECT_FALSE(a.HasGrid());
    EXPECT_FALSE(range->isEnabled());
    EXPECT_FALSE(keep->isEnabled());
    // And back: the grid the deck found is used again without a new analysis.
    KeyTo(source, 0);
    EXPECT_TRUE(a.HasGrid());
    EXPECT_NEAR(a.CurrentBPM(), 75.0, 0.03);
    EXPECT_TRUE(range->isEnabled());
    KeyTo(source, 1);

    QTest::mouseClick(cfg.findChild<QPushButton*>("OK"), Qt::LeftButton);
    const std::string saved = inst.Settings();
    for (const char* line : {"TempoSource=1", "BpmRange=70-140", "KeepSync=1"})
      EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
    Close(z);
  }
  {
    TZondaApp z;
    ASSERT_EQ(z.Start(options), -1);
    TSoundSource& a = *z.Deck(0);
    TConfiguration& cfg = *z.Configuration();
    // Read at start and applied to both decks before the track came.
    EXPECT_FALSE(a.UseGrid.load());
    EXPECT_FALSE(z.Deck(1)->UseGrid.load());
    EXPECT_EQ(cfg.Combo("TempoSourceCombo")->currentIndex(), 1);
    EXPECT_EQ(cfg.Combo("BpmRangeCombo")->currentData().toString(), "70-140");
    EXPECT_TRUE(cfg.Check("KeepSyncCheckBox")->isChecked());
    EXPECT_TRUE(z.MainForm()->KeepSync());
    ASSERT_TRUE(WaitFor([&] { return a.LoadAnnounced.load() && a.ChunkAnalysed(0); }, 60000));
    EXPECT_EQ(a.GridState.load(), static_cast<int32_t>(TSoundSource::TGridState::None)) << "no grid per chunk";

    // Switched live to the grid: found (in the store) or analysed, in the stored range.
    ClickSkinButton(z, "menu");
    ASSERT_TRUE(WaitFor([&] { return cfg.isVisible(); }));
    KeyTo(cfg.Combo("TempoSourceCombo"), 0);
    EXPECT_TRUE(a.UseGrid.load());
    ASSERT_TRUE(WaitFor([&] { return GridReady(a); }, 120000));
    EXPECT_NEAR(a.Grid().BPM, 75.0, 0.03);

    // Defaults: the grid, Auto, no held sync.
    QTest::mouseClick(cfg.findChild<QPushButton*>("SET_DEFAULTS"), Qt::LeftButton);
    EXPECT_EQ(cfg.Combo("BpmRangeCombo")->currentIndex(), 0);
    EXPECT_FALSE(cfg.Check("KeepSyncCheckBox")->isChecked());
    EXPECT_FALSE(z.MainForm()->KeepSync());
    EXPECT_NEAR(a.Grid().BPM, 150.0, 0.05);
    QTest::mouseClick(cfg.findChild<QPushButton*>("OK"), Qt::LeftButton);
    Close(z);
  }
}

// A hand-edited range the list does not offer is kept and shown; an
// unreadable one is Auto.
TEST(ProgramTempo, ARangeOfTheSettingsFileOutsideTheListIsKept) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  for (const auto& [stored, expected, shown] :
       {std::tuple{"60-130", "60-130", "60\u2013130"}, std::tuple{"90-100", "auto", "Auto"},
        std::tuple{"fast", "auto", "Auto"}}) {
    SCOPED_TRACE(stored);
    TInstallation inst;
    WriteSettings(inst, std::string("BpmRange=") + stored + "\nTempoSource=7\n");
    TZondaApp z;
    ASSERT_EQ(z.Start({}), -1);
    EXPECT_EQ(z.Config().BpmRange, expected);
    EXPECT_EQ(z.Config().TempoSource, 0) << "an unknown source reads as the grid";
    EXPECT_TRUE(z.Deck(0)->UseGrid.load());
    EXPECT_EQ(z.Configuration()->Combo("BpmRangeCombo")->currentText().toStdString(), shown);
    Close(z);
  }
}

TEST(ProgramTempo, TheBpmDialogCorrectsTheGridOfTheDeck) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  const std::string track = inst.File("kicks120.wav");
  WriteDeckWav(track, KickTrack({.seconds = 30.0, .bpm = 120.0, .firstBeatFrame = 1000.0}));
  TDialogAnswerer answers(QMessageBox::Ok);
  TZondaApp z;
  TStartOptions options;
  options.DeckAFile = track;
  ASSERT_EQ(z.Start(options), -1);
  TSoundSource& a = *z.Deck(0);
  ASSERT_TRUE(WaitFor([&] { return a.LoadAnnounced.load() && GridReady(a); }, 120000));
  const TBeatGrid analysed = a.Grid();
  ASSERT_NEAR(analysed.BPM, 120.0, 0.05);
  ASSERT_FALSE(a.GridEdited());
  const double position = a.PositionFrame();  // the deck stands still throughout

  TEditBPMform& dialog = z.MainForm()->EditBPMform();
  double clock = 100.0;
  dialog.Clock = [&] { return clock; };
  const auto text = [&] { return dialog.BPMeditval->text().toStdString(); };
  ClickSkinButton(z, "decka_edit_bpm");
  ASSERT_TRUE(dialog.isVisible());
  ASSERT_TRUE(dialog.GridMode());
  EXPECT_FALSE(z.MainForm()->isEnabled());
  EXPECT_FALSE(dialog.BPMchecklock->isVisible()) << "the grid has no lock";
  EXPECT_TRUE(dialog.TapButton->isVisible());
  EXPECT_EQ(text(), GridTempoText(analysed.BPM));
  EXPECT_EQ(dialog.GridStatusLabel->text().toStdString(), "");

  // The multipliers: half, then double again; the analysed beats stay beats.
  QTest::mouseClick(dialog.ScaleButtons[1], Qt::LeftButton);  // x1/2
  EXPECT_NEAR(a.Grid().BPM, analysed.BPM / 2.0, 1e-9);
  EXPECT_EQ(text(), GridTempoText(analysed.BPM / 2.0));
  EXPECT_LT(OffBeat(a.Grid(), analysed.FirstBeatFrame), 1e-6);
  EXPECT_TRUE(a.GridEdited());
  EXPECT_EQ(dialog.GridStatusLabel->text().toStdString(), "Beat grid set by hand");
  const std::optional<TStoredGrid> stored = TBeatGridStore::Shared().Find(track);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->Edited) << "stored as the DJ's";
  EXPECT_NEAR(stored->Grid.BPM, analysed.BPM / 2.0, 1e-6);
  QTest::mouseClick(dialog.ScaleButtons[5], Qt::LeftButton);  // x4/3
  EXPECT_NEAR(a.Grid().BPM, analysed.BPM * 2.0 / 3.0, 1e-9);
  QTest::mouseClick(dialog.ScaleButtons[3], Qt::LeftButton);  // x3/2
  EXPECT_NEAR(a.Grid().BPM, analysed.BPM, 1e-9);
  EXPECT_LT(OffBeat(a.Grid(), analysed.FirstBeatFrame), 1e-6);

  // The nudges: two hundredths later, one earlier.
  const double beat = 2646000.0 / a.Grid().BPM;
  const double first = a.Grid().FirstBeatFrame;
  QTest::mouseClick(dialog.LaterButton, Qt::LeftButton);
  QTest::mouseClick(dialog.LaterButton, Qt::LeftButton);
  QTest::mouseClick(dialog.EarlierButton, Qt::LeftButton);
  EXPECT_NEAR(std::fmod(a.Grid().FirstBeatFrame - first + beat, beat), 0.01 * beat, 1e-6);
  EXPECT_NEAR(a.Grid().BPM, analysed.BPM, 1e-9);

  // TAP: nothing for three taps, then the tempo of the taps (0.48 s: 125 BPM)
  // with the beat at the position where it was.
  const TBeatGrid beforeTaps = a.Grid();
  const double kept = NearestGridBeat(beforeTaps, position);
  for (int i = 0; i < 6; ++i) {
    QTest::mouseClick(dialog.TapButton, Qt::LeftButton);
    clock += 0.48;
    if (i < 3) {
      EXPECT_DOUBLE_EQ(a.Grid().BPM, beforeTaps.BPM) << "tap " << i + 1;
    } else {
      EXPECT_NEAR(a.Grid().BPM, 125.0, 1e-9) << "tap " << i + 1;
    }
  }
  EXPECT_EQ(text(), "125.00");
  EXPECT_LT(OffBeat(a.Grid(), kept), 1e-6);
  // A pause: the next taps count again from the start.
  clock += 5.0;
  for (int i = 0; i < 4; ++i, clock += 0.5) QTest::mouseClick(dialog.TapButton, Qt::LeftButton);
  EXPECT_NEAR(a.Grid().BPM, 120.0, 1e-9);

  // Cancel puts back the grid the dialog opened with.
  QTest::mouseClick(dialog.Cancel, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(z.MainForm()->isEnabled());
  EXPECT_NEAR(a.Grid().BPM, analysed.BPM, 1e-9);
  EXPECT_NEAR(a.Grid().FirstBeatFrame, analysed.FirstBeatFrame, 1e-6);

  // A typed tempo: two decimals, 30..300; a refused one keeps the dialog open.
  const auto type = [&](const char* t) {
    dialog.BPMeditval->selectAll();
    QTest::keyClicks(dialog.BPMeditval, t);
  };
  OpenBpmDialog(z);
  ASSERT_TRUE(dialog.isVisible());
  for (const char* refused : {"301", "29.5", "99.999", "abc"}) {
    answers.texts.clear();
    type(refused);
    QTest::mouseClick(dialog.OK, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !answers.texts.empty(); })) << refused;
    EXPECT_TRUE(QString::fromStdString(answers.texts.back()).endsWith(" (30-300)")) << answers.texts.back();
    EXPECT_TRUE(dialog.isVisible()) << refused;
  }
  const double beforeTyping = NearestGridBeat(a.Grid(), position);
  type("128.25");
  QTest::keyClick(dialog.BPMeditval, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_NEAR(a.Grid().BPM, 128.25, 1e-9);
  EXPECT_LT(OffBeat(a.Grid(), beforeTyping), 1e-6);
  // OK without typing changes nothing; Escape neither.
  OpenBpmDialog(z);
  EXPECT_EQ(text(), "128.25");
  QTest::mouseClick(dialog.OK, Qt::LeftButton);
  EXPECT_NEAR(a.Grid().BPM, 128.25, 1e-9);
  OpenBpmDialog(z);
  type("90");
  QTest::keyClick(dialog.BPMeditval, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_NEAR(a.Grid().BPM, 128.25, 1e-9);

  // Reanalyse: the DJ's grid goes, the analysis comes back and the dialog shows it.
  OpenBpmDialog(z);
  QTest::mouseClick(dialog.ReanalyseButton, Qt::LeftButton);
  EXPECT_FALSE(dialog.ScaleButtons[0]->isEnabled()) << "nothing to scale while the analysis runs";
  EXPECT_FALSE(dialog.ReanalyseButton->isEnabled());
  EXPECT_TRUE(dialog.BPMeditval->isReadOnly()) << "the analysis would overwrite a typed tempo";
  ASSERT_TRUE(WaitFor([&] { return GridReady(a); }, 120000));
  EXPECT_FALSE(a.GridEdited());
  const std::optional<TStoredGrid> again = TBeatGridStore::Shared().Find(track);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->Edited) << "the store holds the analysis again";
  EXPECT_NEAR(a.Grid().BPM, analysed.BPM, 0.01);
  // The dialog follows: the corrections come back with the new grid.
  EXPECT_TRUE(WaitFor([&] { return dialog.ScaleButtons[0]->isEnabled(); }));
  EXPECT_EQ(text(), GridTempoText(GridBPMAt(a.Grid(), position)));
  EXPECT_FALSE(dialog.BPMeditval->isReadOnly());
  QTest::mouseClick(dialog.Cancel, Qt::LeftButton);  // the analysis is not undone
  EXPECT_FALSE(a.GridEdited());
  Close(z);
}

TEST(ProgramTempo, PerChunkKeepsTheClassicDialogAndReadout) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  const std::string track = inst.File("kicks120.wav");
  WriteDeckWav(track, KickTrack({.seconds = 20.0, .bpm = 120.0, .firstBeatFrame = 1000.0}));
  WriteSettings(inst, "TempoSource=1\n");
  TZondaApp z;
  TStartOptions options;
  options.DeckAFile = track;
  ASSERT_EQ(z.Start(options), -1);
  TSoundSource& a = *z.Deck(0);
  ASSERT_TRUE(WaitFor([&] { return a.LoadAnnounced.load() && a.ChunkAnalysed(0) && a.ChunkAnalysed(1); }, 60000));
  EXPECT_FALSE(a.UseGrid.load());
  EXPECT_FALSE(a.HasGrid());
  EXPECT_EQ(a.GridState.load(), static_cast<int32_t>(TSoundSource::TGridState::None));

  // The read-out: the chunk tempo with one decimal.
  TActionTables& t = *z.Actions();
  const TTextAction& readout = t.Text(t.FindTextAction("decka_bpm"));
  const int32_t slider = t.Slider(t.FindSliderAction("decka_pitch")).Value();
  EXPECT_TRUE(WaitFor([&] { return readout.Text() == BPMReadout(a.CurrentBPM(), slider); }));

  TEditBPMform& dialog = z.MainForm()->EditBPMform();
  ClickSkinButton(z, "decka_edit_bpm");
  ASSERT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.GridMode());
  EXPECT_EQ(dialog.height(), 80) << "the small classic box";
  EXPECT_TRUE(dialog.BPMchecklock->isVisible());
  EXPECT_FALSE(dialog.TapButton->isVisible());
  EXPECT_FALSE(dialog.ScaleButtons[0]->isVisible());
  EXPECT_EQ(dialog.BPMeditval->maxLength(), 3);
  dialog.BPMeditval->selectAll();
  QTest::keyClicks(dialog.BPMeditval, "124");
  QTest::keyClick(dialog.BPMeditval, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(a.StoredBPM.load(), 124);
  EXPECT_TRUE(a.BPMLocked.load());
  EXPECT_EQ(a.Grid().BPM, 0.0);
  Close(z);
}

}  // namespace
}  // namespace zonda::test
