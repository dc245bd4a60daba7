// The drive's tray is locked while a track of it is open: through a stand-in
// tray layer, every Open that reaches the drive locks it, and Close, the
// destructor and every refusal unlock it again; two decoders on one disc
// each lock and unlock; the decoder front does the same when it closes, and
// a deck when it loads a track and then another file. The system layer leaves disc images
// alone (they have no tray) and refuses quietly where no drive answers.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "decoding/DataProvider.h"
#include "decoding/cda/DecoderCDA.h"
#include "engine/SoundSource.h"
#include "tests/engine/DeckTestSupport.h"
#include "tests/support/CDImage.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

// Records the lock and unlock calls, as "+drive" and "-drive".
class TFakeTrays : public TCDTrayLayer {
 public:
  TFakeTrays() { SetCDTrayLayer(this); }
  ~TFakeTrays() override { SetCDTrayLayer(nullptr); }
  bool SetLocked(const std::string& drive, bool locked) override {
    std::lock_guard guard(mutex_);
    calls_.push_back((locked ? "+" : "-") + drive);
    locks_ += locked ? 1 : -1;
    return Answer;
  }
  std::vector<std::string> Calls() {
    std::lock_guard guard(mutex_);
    return calls_;
  }
  int Locks() {
    std::lock_guard guard(mutex_);
    return locks_;
  }
  bool Answer = true;

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  int locks_ = 0;
};

std::string TwoTrackImage(const TempDir& dir) {
  return WriteCDImage(dir.file("disc"), {SineStereo(44100, 440, 440), SineStereo(2 * 44100, 880, 880)});
}

TEST(CDTray, LockedFromOpenToCloseAndUnlockedOnEveryRefusal) {
  TempDir dir;
  const std::string cue = TwoTrackImage(dir);
  std::ofstream(dir.file("nobin.cue")) << "FILE \"missing.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  const struct {
    std::string track;
    bool opens;
  } cases[] = {
      {cue + "/Track01.cda", true},
      {cue + "/Track02.cda", true},
      {cue + "/Track03.cda", false},  // past the last track: the drive was reached, then refused
      {cue + "/Track00.cda", false},
      {dir.file("nobin.cue") + "/Track01.cda", false},
      {dir.file("absent.cue") + "/Track01.cda", false},  // never reaches a drive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track);
    for (bool answer : {true, false}) {  // a drive that refuses the lock still plays
      TFakeTrays trays;
      trays.Answer = answer;
      {
        TDecoderCDA cd;
        ASSERT_EQ(cd.Open(c.track), c.opens);
        if (c.opens) {
          EXPECT_EQ(trays.Calls(), std::vector<std::string>{"+" + cue});
          EXPECT_EQ(trays.Locks(), 1);
          EXPECT_FALSE(cd.Open(c.track)) << "already open";
          EXPECT_EQ(trays.Locks(), 1);
          cd.Close();
          EXPECT_EQ(trays.Calls(), (std::vector<std::string>{"+" + cue, "-" + cue}));
          cd.Close();
        }
        EXPECT_EQ(trays.Locks(), 0) << "every lock is undone";
        ASSERT_EQ(cd.Open(cue + "/Track01.cda"), true);
        EXPECT_EQ(trays.Locks(), 1);
      }
      EXPECT_EQ(trays.Locks(), 0) << "the destructor unlocks";
    }
  }
}

TEST(CDTray, TwoDecodersOnOneDiscAndTheFrontAndADeckUnlockWhenTheyMoveOn) {
  IsolatedProgramDir programDir;
  TempDir dir;
  const std::string cue = TwoTrackImage(dir);
  const std::string wav = dir.file("other.wav");
  WriteDeckWav(wav, SineStereo(44100, 440, 440));
  TFakeTrays trays;
  {
    TDecoderCDA a, b;
    ASSERT_TRUE(a.Open(cue + "/Track01.cda"));
    ASSERT_TRUE(b.Open(cue + "/Track02.cda"));
    EXPECT_EQ(trays.Locks(), 2);
    a.Close();
    EXPECT_EQ(trays.Locks(), 1);
  }
  EXPECT_EQ(trays.Locks(), 0);

  // The decoder front: a track, closed; a track the front refuses after the
  // drive was reached (no such track) leaves nothing locked.
  TDataProvider front;
  ASSERT_TRUE(front.Open(cue + "/Track02.cda"));
  EXPECT_EQ(trays.Locks(), 1);
  front.Close();
  EXPECT_EQ(trays.Locks(), 0);
  EXPECT_FALSE(front.Open(cue + "/Track07.cda"));
  EXPECT_EQ(trays.Locks(), 0);
  ASSERT_TRUE(front.Open(wav));

  // A deck loading the track locks the tray; the next song unlocks it.
  TSoundSource deck(true);
  ASSERT_TRUE(LoadAndWait(deck, cue + "/Track01.cda"));
  ASSERT_TRUE(deck.LoadOk.load());
  EXPECT_EQ(trays.Locks(), 1);
  ASSERT_TRUE(LoadAndWait(deck, wav));
  ASSERT_TRUE(deck.LoadOk.load());
  EXPECT_EQ(trays.Locks(), 0);
}

// The system's own layer: an image has no tray, and a device path that does
// not answer (no drive on this machine) is refused without harm.
TEST(CDTray, TheSystemLayerLeavesImagesAloneAndRefusesWhatIsNoDrive) {
  TempDir dir;
  const std::string cue = TwoTrackImage(dir);
  TCDTrayLayer& system = SystemCDTrayLayer();
  EXPECT_TRUE(system.SetLocked(cue, true));
  EXPECT_TRUE(system.SetLocked(cue, false));
  TDecoderCDA cd;
  ASSERT_TRUE(cd.Open(cue + "/Track01.cda"));
  cd.Close();
  // /dev/null is a character device but no CD drive: the lock is refused, and
  // unlocking what was never locked is harmless.
  EXPECT_FALSE(system.SetLocked("/dev/null", true));
  EXPECT_TRUE(system.SetLocked("/dev/null", false));
}

}  // namespace
}  // namespace zonda::test
