// Musical keys in the running program (null audio device, offscreen): a
// generated song of known key loaded on a deck shows its key on the deck's
// read-out and in its list row, in the notation the configuration window
// sets; with key lock off the read-out follows the pitch, and a key shift
// adds its semitones; the key is stored
// and a restart reads it from the store instead of analysing again. The Key
// column sorts like the others, and shows a song's key tag until the song is
// analysed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/BeatGridStore.h"
#include "analysis/KeyDisplay.h"
#include "app/ConfigurationDialog.h"
#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "app/ZondaApp.h"
#include "engine/SoundSource.h"
#include "lists/SongListTemplate.h"
#include "lists/tags/TagEdit.h"
#include "lists/ui/ListeQZ.h"
#include "skin/ActionTables.h"
#include "tests/app/ProgramListSupport.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/KeySong.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

class ProgramKey : public TWithSongList<TSuiteProgram> {
 protected:
  std::string KeyCell(int row) { return std::string(Shown().GetCell(row, ColKey)); }
  std::string Readout(const char* name) {
    TActionTables& t = *app_->Actions();
    return t.Text(t.FindTextAction(name)).Text();
  }
  TConfiguration& OpenConfiguration() {
    TConfiguration& cfg = *app_->Configuration();
    ClickSkinButton(*app_, "menu");
    EXPECT_TRUE(WaitFor([&] { return cfg.isVisible(); }));
    return cfg;
  }
};

TEST_F(ProgramKey, TheDeckShowsItsSongsKeyFollowsNotationAndPitchAndTheStoreKeepsIt) {
  const std::string song = dir_.file("a-minor.wav");
  WriteDeckWav(song, KeySong({.key = 21, .seconds = 20.0}));
  ShowSongs({song});
  EXPECT_EQ(KeyCell(1), "") << "not analysed yet";
  EXPECT_EQ(Readout("decka_key"), "") << "an empty deck";

  ASSERT_TRUE(Form().load_but_Click(0, song));
  TSoundSource& deck = *app_->Deck(0);
  ASSERT_TRUE(WaitForKey(deck, 120000));
  EXPECT_EQ(deck.TrackKey.load(), 21);
  EXPECT_TRUE(deck.HasGrid()) << "the grid first, then the key";
  ASSERT_TRUE(WaitFor([&] { return Readout("decka_key") == "Am"; })) << Readout("decka_key");
  ASSERT_TRUE(WaitFor([&] { return KeyCell(1) == "Am"; })) << "the row takes the deck's key: " << KeyCell(1);
  const auto stored = TBeatGridStore::Shared().Find(song);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->KeyAnalysed);
  EXPECT_EQ(stored->Key.Key, 21);

  // The wheel notation: read-out and column at once.
  TConfiguration& cfg = OpenConfiguration();
  QComboBox* notation = cfg.Combo("KeyNotationCombo");
  ASSERT_NE(notation, nullptr);
  EXPECT_EQ(notation->currentIndex(), 0);
  KeyTo(notation, 1);
  EXPECT_EQ(app_->Config().KeyNotation, 1);
  EXPECT_EQ(KeyCell(1), "8A");
  ASSERT_TRUE(WaitFor([&] { return Readout("decka_key") == "8A"; })) << Readout("decka_key");

  // Key lock on (the default): the pitch leaves the key alone.
  TActionTables& t = *app_->Actions();
  const int pitch = t.FindSliderAction("decka_pitch");
  t.Slider(pitch).SetValue(-600);  // the slider's top is the fastest; a bound slider tells the deck
  ASSERT_NEAR(deck.PitchFine(), 0.06, 1e-9);
  QTest::qWait(200);
  EXPECT_EQ(Readout("decka_key"), "8A");
  // Key lock off: +6 % is a semitone up, Bb minor.
  QCheckBox* keyLock = cfg.Check("master_tempo");
  ASSERT_NE(keyLock, nullptr);
  ASSERT_TRUE(keyLock->isChecked());
  QTest::mouseClick(keyLock, Qt::LeftButton, {}, QPoint(6, keyLock->height() / 2));
  ASSERT_FALSE(deck.KeyLock.load());
  ASSERT_TRUE(WaitFor([&] { return Readout("decka_key") == "3A"; })) << Readout("decka_key");
  KeyTo(notation, 0);
  ASSERT_TRUE(WaitFor([&] { return Readout("decka_key") == "Bbm"; })) << Readout("decka_key");
  EXPECT_EQ(KeyCell(1), "Am") << "the list shows the song's own key";
  // +3 %: half a semitone, shown with its cents.
  t.Slider(pitch).SetValue(-300);
  ASSERT_TRUE(WaitFor([&] { return Readout("decka_key") == "Bbm -49c"; })) << Readout("decka_key");
  QTest::mouseClick(cfg.findChild<QPushButton*>("OK"), Qt::LeftButton);
  // A key shift (the skin's buttons, the window closed) adds its
  // semitones: one up from there is B minor.
  ClickSkinButton(*app_, "decka_key_up");
  ASSERT_EQ(deck.GetKeyShift(), 1);
  ASSERT_TRUE(WaitFor([&] { return Readout("decka_key") == "Bm -49c"; })) << Readout("decka_key");
  ClickSkinButton(*app_, "decka_key_down");
  ASSERT_TRUE(WaitFor([&] { return Readout("decka_key") == "Bbm -49c"; })) << Readout("decka_key");

  // A restart: the file holds the key, and a load reads it from the store,
  // not from a new analysis (the store is told another key to prove it).
  StopProgram();
  {
    TBeatGridStore reread(TBeatGridStore::Shared().Path());
    const auto again = reread.Find(song);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->KeyAnalysed);
    EXPECT_EQ(again->Key.Key, 21);
  }
  ASSERT_TRUE(TBeatGridStore::Shared().PutKey(song, {2, 0.9, 0.0}));  // D major
  StartProgram();
  EXPECT_EQ(app_->Config().KeyNotation, 0);
  ASSERT_TRUE(Form().load_but_Click(0, song));
  TSoundSource& again = *app_->Deck(0);
  ASSERT_TRUE(WaitForKey(again, 60000));
  EXPECT_EQ(again.TrackKey.load(), 2);
  const std::string expected =
      EffectiveKeyText(EffectiveKey(2, again.KeyLock.load(), 1.0 + again.PitchFine(), 0), TKeyNotation::Musical);
  EXPECT_EQ(expected.rfind('D', 0), 0u) << expected;
  ASSERT_TRUE(WaitFor([&] { return Readout("decka_key") == expected; })) << Readout("decka_key");
}

TEST_F(ProgramKey, TheKeyColumnShowsTheStoredKeysAndSorts) {
  struct Song {
    const char* name;
    int key;  // -1: not analysed
  };
  const Song songs[] = {{"one.wav", 18}, {"two.wav", -1}, {"three.wav", 21}, {"four.wav", 0}};
  std::vector<std::string> files;
  TBeatGrid grid;
  grid.BPM = 120.0;
  for (const Song& s : songs) {
    files.push_back(dir_.file(s.name));
    WriteDeckWav(files.back(), std::vector<int16_t>(2 * 4410, 0));
    TStoredGrid stored(grid, false);
    stored.KeyAnalysed = s.key >= 0;
    stored.Key.Key = s.key;
    ASSERT_TRUE(TBeatGridStore::Shared().Put(files.back(), stored));
  }
  ShowSongs(files);
  EXPECT_EQ((std::vector<std::string>{KeyCell(1), KeyCell(2), KeyCell(3), KeyCell(4)}),
            (std::vector<std::string>{"F#m", "", "Am", "C"}));
  const QRect header = View().HeaderRect(ColKey);
  ASSERT_FALSE(header.isEmpty()) << "the Key column is shown";
  QTest::mouseClick(&View(), Qt::LeftButton, {}, header.center());
  std::vector<std::string> order;
  for (int r = 1; r <= Shown().RowCount(); ++r) order.emplace_back(Shown().GetCell(r, ColPath));
  EXPECT_EQ(order, (std::vector<std::string>{files[2], files[3], files[0], files[1]}));
}

TEST_F(ProgramKey, AKeyTagShowsWhileTheStoreHasNoKey) {
  struct Song {
    const char* name;
    const char* tag;  // written as the tag editor writes it; "" none
    int stored;       // the store's key; -1 not analysed
    const char* shown;
  };
  const Song songs[] = {{"wheel.wav", "8A", -1, "Am"},
                        {"analysed.wav", "Am", 2, "D"},
                        {"sharp.wav", "D#m", -1, "Ebm"},
                        {"text.wav", "groovy", -1, ""},
                        {"untagged.wav", "", -1, ""}};
  std::vector<std::string> files;
  for (const Song& s : songs) {
    files.push_back(dir_.file(s.name));
    WriteDeckWav(files.back(), std::vector<int16_t>(2 * 4410, 0));
    TTagEdit tag;
    tag.Key = s.tag;
    if (*s.tag != 0) {
      ASSERT_TRUE(SaveTagEdit(files.back(), tag)) << s.name;
    }
    if (s.stored < 0) continue;
    TBeatGrid grid;
    grid.BPM = 120.0;
    TStoredGrid stored(grid, false);
    stored.KeyAnalysed = true;
    stored.Key.Key = s.stored;
    ASSERT_TRUE(TBeatGridStore::Shared().Put(files.back(), stored));
  }
  ShowSongs(files);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(KeyCell(static_cast<int>(i) + 1), songs[i].shown) << songs[i].name;
  // The tag's key follows the notation like an analysed one.
  Lists().SetKeyNotation(TKeyNotation::Wheel);
  EXPECT_EQ(KeyCell(1), "8A");
  EXPECT_EQ(KeyCell(3), "2A");
  Lists().SetKeyNotation(TKeyNotation::Musical);
}

}  // namespace
}  // namespace zonda::test
