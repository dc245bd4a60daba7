// Keys that mix in the running program (null audio device, offscreen): a
// generated A minor song playing on deck A fills the Key cells of the list
// rows whose keys mix with it in the hint colour (following its key shift),
// "Sort by Key Compatibility" from the row menu and from the skin's button
// orders the list, and the Auto-DJ with "Prefer keys that mix" on picks a
// song in a key that mixes. With both decks playing the hints follow the one
// the crossfader makes louder.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "analysis/BeatGridStore.h"
#include "app/ConfigurationDialog.h"
#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "app/ZondaApp.h"
#include "engine/SoundSource.h"
#include "lists/SongListTemplate.h"
#include "lists/ui/ListeQZ.h"
#include "skin/ActionTables.h"
#include "tests/app/ProgramListSupport.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/KeySong.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

class ProgramKeyMix : public TWithSongList<TRunningProgram> {
 protected:
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int r = 1; r <= Shown().RowCount(); ++r)
      names.push_back(std::filesystem::path(std::string(Shown().GetCell(r, ColPath))).filename().string());
    return names;
  }
  // The rows whose Key cell the last paint filled in the hint colour.
  std::vector<std::string> HintedNames() {
    View().Redraw();
    const QRect key = View().HeaderRect(ColKey);
    EXPECT_FALSE(key.isEmpty()) << "the Key column is shown";
    std::vector<std::string> names;
    for (int line = 1; line <= Shown().RowsShown; ++line) {
      const QRect row = View().RowRect(line);
      const QRgb pixel = View().Frame().pixel(key.right() - 3, row.top() + 2);
      if ((pixel & 0xffffff) == static_cast<QRgb>(View().HintColor))
        names.push_back(Names()[static_cast<size_t>(Shown().TopRow + line - 2)]);
    }
    return names;
  }
  TempDir dir_;
};

TEST_F(ProgramKeyMix, HintsSortAndAutoDJFollowThePlayingDecksKey) {
  Start();
  // The list's songs: silent files whose keys the grid store holds (long
  // enough to keep playing through the test).
  struct Song {
    const char* name;
    int key;  // kNoKey: analysed, none found
  };
  const Song songs[] = {{"c.wav", 0},        {"f-sharp.wav", 6}, {"e-minor.wav", 16}, {"a-minor.wav", 21},
                        {"no-key.wav", kNoKey}, {"d-minor.wav", 14}, {"e-flat.wav", 3}, {"f-minor.wav", 17}};
  std::vector<std::string> files;
  TBeatGrid grid;
  grid.BPM = 120.0;
  for (const Song& s : songs) {
    files.push_back(dir_.file(s.name));
    WriteDeckWav(files.back(), std::vector<int16_t>(2 * 44100 * 8, 0));
    TStoredGrid stored(grid, false);
    stored.KeyAnalysed = true;
    stored.Key.Key = s.key;
    stored.Key.Confidence = s.key == kNoKey ? 0.0 : 0.8;
    ASSERT_TRUE(TBeatGridStore::Shared().Put(files.back(), stored));
  }
  ShowSongs(files);
  ASSERT_EQ(std::string(Shown().GetCell(4, ColKey)), "Am");
  EXPECT_EQ(HintedNames(), std::vector<std::string>{}) << "no deck plays";

  // Deck A: a generated A minor song, its key found by the deck.
  const std::string lead = dir_.file("lead-a-minor.wav");
  WriteDeckWav(lead, KeySong({.key = 21, .seconds = 30.0}));
  ASSERT_TRUE(Form().load_but_Click(0, lead));
  TSoundSource& deck = *z().Deck(0);
  ASSERT_TRUE(WaitForKey(deck, 120000));
  ASSERT_EQ(deck.TrackKey.load(), 21);
  QTest::qWait(100);
  EXPECT_EQ(Lists().HintKey(), kNoKey) << "loaded, not playing";
  ClickSkinButton(z(), "decka_play_pause");
  ASSERT_TRUE(WaitFor([&] { return Lists().HintKey() == 21; }));
  const std::vector<std::string> mixWithAm = {"c.wav", "e-minor.wav", "a-minor.wav", "d-minor.wav"};
  EXPECT_EQ(HintedNames(), mixWithAm);
  // One semitone up the deck plays Bb minor: F minor is a fifth from it.
  ClickSkinButton(z(), "decka_key_up");
  ASSERT_TRUE(WaitFor([&] { return Lists().HintKey() == 22; }));
  EXPECT_EQ(HintedNames(), std::vector<std::string>{"f-minor.wav"});
  ClickSkinButton(z(), "decka_key_reset");
  ASSERT_TRUE(WaitFor([&] { return Lists().HintKey() == 21; }));

  // The row menu's sort: the same key, the relative, the fifths in their
  // order, then the rest in theirs.
  const std::vector<std::string> sorted = {"a-minor.wav", "c.wav",      "e-minor.wav", "d-minor.wav",
                                           "f-sharp.wav", "no-key.wav", "e-flat.wav",  "f-minor.wav"};
  QAction* sort = RowMenuEntry(2, "listmenu_sortkey");
  ASSERT_NE(sort, nullptr);
  sort->trigger();
  Lists().RowMenu().close();
  EXPECT_EQ(Names(), sorted);
  EXPECT_EQ(HintedNames(), (std::vector<std::string>{"a-minor.wav", "c.wav", "e-minor.wav", "d-minor.wav"}));
  // The skin's button does the same, from the list in its first order.
  ShowSongs(files);
  ClickSkinButton(z(), "list_sort_key");
  EXPECT_EQ(Names(), sorted);

  // Auto-DJ, random loading and "Prefer keys that mix" (set in the
  // configuration window): deck B gets a song whose key mixes with deck A's,
  // not the F# song the next-to-load marker is on, nor deck A's own song.
  ASSERT_FALSE(z().Config().PreferKeysThatMix) << "off by default";
  TConfiguration& cfg = *z().Configuration();
  ClickSkinButton(z(), "menu");
  ASSERT_TRUE(WaitFor([&] { return cfg.isVisible(); }));
  QCheckBox* prefer = cfg.Check("PreferKeysCheckBox");
  ASSERT_NE(prefer, nullptr);
  EXPECT_EQ(prefer->text().toStdString(), Form().LanguageText("config_preferkeys", ""));
  QTest::mouseClick(prefer, Qt::LeftButton, {}, QPoint(6, prefer->height() / 2));
  EXPECT_TRUE(z().Config().PreferKeysThatMix);
  QTest::mouseClick(cfg.findChild<QPushButton*>("OK"), Qt::LeftButton);

  ShowSongs({files[1], files[4], lead, files[6], files[0], files[2]});  // F#, none, Am (deck A), Eb, C, Em
  Shown().SetCursor(1, 1);
  ClickSkinButton(z(), "random");
  ClickSkinButton(z(), "autodj");
  TSoundSource& deckB = *z().Deck(1);
  ASSERT_TRUE(WaitFor([&] { return deckB.LoadOk.load() && !deckB.LoadPending.load(); }, 60000));
  const std::string picked = std::filesystem::path(deckB.FileName).filename().string();
  EXPECT_TRUE(picked == "c.wav" || picked == "e-minor.wav") << picked;
  ClickSkinButton(z(), "autodj");

  // Both decks playing: the hints follow the deck the crossfader favours.
  const int keyB = picked == "c.wav" ? 0 : 16;
  ASSERT_TRUE(WaitFor([&] { return Lists().DeckKey(1) == keyB; }));
  if (!deckB.Playing.load()) ClickSkinButton(z(), "deckb_play_pause");
  ASSERT_TRUE(WaitFor([&] { return deckB.Playing.load(); }));
  ASSERT_TRUE(deck.Playing.load());
  TActionTables& t = *z().Actions();
  TSliderAction& crossfader = t.Slider(t.FindSliderAction("crossfader"));
  crossfader.SetValue(0);
  ASSERT_TRUE(WaitFor([&] { return Lists().HintKey() == 21; }));
  crossfader.SetValue(127);
  ASSERT_TRUE(WaitFor([&] { return Lists().HintKey() == keyB; }));
  crossfader.SetValue(0);
  ASSERT_TRUE(WaitFor([&] { return Lists().HintKey() == 21; }));
}

}  // namespace
}  // namespace zonda::test
