// Key shift through the running program (null audio device, offscreen): the
// decks' key buttons as the keyboard and MIDI reach them (their actions'
// handlers), the shift read-out, key match against the other deck's key once
// both are analysed, and a clear NO KEY without changing anything before.
#include <gtest/gtest.h>

#include <string>

#include "app/MainForm.h"
#include "app/ZondaApp.h"
#include "engine/SoundSource.h"
#include "skin/ActionTables.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/KeySong.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

class ProgramKeyShift : public TRunningProgram {
 protected:
  void Press(const std::string& button) {
    TActionTables& t = *z().Actions();
    const int i = t.FindButtonAction(button);
    ASSERT_GE(i, 0) << button;
    TButtonAction& b = t.Button(i);
    b.Handlers.OnLeftDown(b.Tag());
    b.Handlers.OnLeftUp(b.Tag());
  }
  std::string Shown(const char* text) {
    TActionTables& t = *z().Actions();
    return t.Text(t.FindTextAction(text)).Text();
  }
  bool KeyKnown(int d) {
    return z().Deck(d)->KeyState.load() == static_cast<int32_t>(TSoundSource::TKeyState::Ready);
  }
};

TEST_F(ProgramKeyShift, ButtonsShiftTheDeckAndKeyMatchFollowsTheOtherDeck) {
  Start();
  TSoundSource& a = *z().Deck(0);
  TSoundSource& b = *z().Deck(1);
  const std::string c = inst_.File("c.wav"), d = inst_.File("d.wav");
  WriteDeckWav(c, KeySong({.key = 0, .seconds = 16.0}));  // C major
  WriteDeckWav(d, KeySong({.key = 2, .seconds = 16.0}));  // D major

  // Up, up, down, reset: the deck's shift and its read-out.
  EXPECT_EQ(Shown("decka_key_shift"), "");
  Press("decka_key_up");
  Press("decka_key_up");
  EXPECT_EQ(a.GetKeyShift(), 2);
  EXPECT_EQ(Shown("decka_key_shift"), "+2");
  for (int k = 0; k < 16; ++k) Press("decka_key_down");
  EXPECT_EQ(a.GetKeyShift(), -12) << "an octave down at most";
  EXPECT_EQ(Shown("decka_key_shift"), "-12");
  Press("decka_key_reset");
  EXPECT_EQ(a.GetKeyShift(), 0);
  EXPECT_EQ(Shown("decka_key_shift"), "");
  Press("deckb_key_down");
  EXPECT_EQ(b.GetKeyShift(), -1);
  EXPECT_EQ(Shown("deckb_key_shift"), "-1");
  EXPECT_EQ(a.GetKeyShift(), 0) << "the other deck's shift stays";

  // Nothing loaded: key match says so and changes nothing, then the read-out comes back.
  Press("deckb_key_match");
  EXPECT_EQ(Shown("deckb_key_shift"), "NO KEY");
  EXPECT_EQ(b.GetKeyShift(), -1);
  ASSERT_TRUE(WaitFor([&] { return Shown("deckb_key_shift") == "-1"; }, 10000));

  // C on deck A, D on deck B, which is shifted -1 and heard in C#: A's key
  // match goes up one. With B back in D, A goes up two; B then mixes as it is.
  ASSERT_TRUE(Form().load_but_Click(0, c));
  ASSERT_TRUE(Form().load_but_Click(1, d));
  ASSERT_TRUE(WaitFor([&] { return KeyKnown(0) && KeyKnown(1); }, 120000));
  ASSERT_EQ(a.TrackKey.load(), 0);
  ASSERT_EQ(b.TrackKey.load(), 2);
  EXPECT_EQ(b.GetKeyShift(), -1) << "a deck keeps its shift across loads";
  Press("decka_key_match");
  EXPECT_EQ(a.GetKeyShift(), 1) << "C up to C#, the key deck B is heard in";
  EXPECT_EQ(Shown("decka_key_shift"), "+1");
  Press("deckb_key_reset");
  Press("decka_key_match");
  EXPECT_EQ(a.GetKeyShift(), 2) << "C up to D";
  Press("deckb_key_match");
  EXPECT_EQ(b.GetKeyShift(), 0) << "D already mixes with the shifted C";
}

}  // namespace
}  // namespace zonda::test
