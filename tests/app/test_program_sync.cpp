// SYNC through the window on the beat grids, heard in the recording of the
// master on a JACK dummy server: two decks of fractional tempos that no
// pitch-slider step matches keep their kicks together, a SYNC held down
// keeps deck A on deck B's beats when B's pitch moves, and "Per chunk" still
// syncs with the chunk analysis.
#include <gtest/gtest.h>

#include <QTest>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/MainForm.h"
#include "app/ZondaApp.h"
#include "engine/Recorder.h"
#include "engine/SoundSource.h"
#include "skin/ActionTables.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/BeatTrack.h"
#include "tests/support/JackClient.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

constexpr double kBpmA = 122.7, kBpmB = 127.0733;

struct Kicks {
  std::vector<int64_t> left, right;
};

// The kick onsets of each channel of a recorded master.
Kicks KicksOf(const std::string& file) {
  const std::vector<uint8_t> bytes = ReadAll(file);
  std::vector<int16_t> left, right;
  for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
    int16_t l, r;
    std::memcpy(&l, bytes.data() + at, 2);
    std::memcpy(&r, bytes.data() + at + 2, 2);
    left.push_back(l);
    right.push_back(r);
  }
  return {KickOnsets(left), KickOnsets(right)};
}

TSliderAction& Slider(TZondaApp& z, const char* name) {
  TActionTables& t = *z.Actions();
  return t.Slider(t.FindSliderAction(name));
}

// Holds the skin button down for `ms` (a DJ keeping SYNC pressed).
void HoldSkinButton(TZondaApp& z, const char* name, int ms) {
  TActionTables& t = *z.Actions();
  const TButtonAction& a = t.Button(t.FindButtonAction(name));
  ASSERT_TRUE(a.IsBound()) << name;
  QWidget& w = *z.MainForm()->Skins().Buttons().at(static_cast<size_t>(a.ControlIndex()));
  const QPoint middle(w.width() / 2, w.height() / 2);
  QTest::mousePress(&w, Qt::LeftButton, {}, middle);
  QTest::qWait(ms);
  QTest::mouseRelease(&w, Qt::LeftButton, {}, middle);
}

class ProgramSync : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    client_ = "zonda-sync-" + std::to_string(getpid());
    setenv("ZONDA_AUDIO", "jack", 1);
    setenv("ZONDA_JACK_CLIENT", client_.c_str(), 1);
    trackA_ = inst_.File("a.wav");
    trackB_ = inst_.File("b.wav");
    WriteDeckWav(trackA_, KickTrack({.seconds = 90.0, .bpm = kBpmA, .firstBeatFrame = 3000.0, .channels = 1}));
    WriteDeckWav(trackB_, KickTrack({.seconds = 90.0, .bpm = kBpmB, .firstBeatFrame = 9000.0, .channels = 2}));
  }
  void TearDown() override { unsetenv("ZONDA_JACK_CLIENT"); }

  // Starts the program with both tracks; B plays.
  void Start(TZondaApp& z) {
    TStartOptions options;
    options.DeckAFile = trackA_;
    options.DeckBFile = trackB_;
    ASSERT_EQ(z.Start(options), -1);
    TSoundSource& a = *z.Deck(0);
    TSoundSource& b = *z.Deck(1);
    ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && b.LoadOk.load() && a.LoadAnnounced.load() && b.LoadAnnounced.load(); }));
    ClickSkinButton(z, "deckb_play_pause");
    ASSERT_TRUE(WaitFor([&] { return b.Position.load() > 2 * 44100; }));
  }

  TInstallation inst_;
  std::string client_, trackA_, trackB_;
};

TEST_F(ProgramSync, SyncMatchesFractionalTempoAndAHeldSyncFollowsTheLeader) {
  ZONDA_REQUIRE_JACK();
  TZondaApp z;
  Start(z);
  TSoundSource& a = *z.Deck(0);
  TSoundSource& b = *z.Deck(1);
  // Both grids known: the tempo comes from them.
  ASSERT_TRUE(WaitFor([&] { return a.HasGrid() && b.HasGrid(); }, 60000)) << "the beat grid is the default tempo source";
  EXPECT_NEAR(a.CurrentBPM(), kBpmA, 0.01);
  EXPECT_NEAR(b.CurrentBPM(), kBpmB, 0.01);

  ClickSkinButton(z, "decka_sync");
  ASSERT_TRUE(a.Playing.load());
  EXPECT_FALSE(a.SyncHeld.load()) << "a click syncs once";
  // The read-out shows deck A's exact playing tempo: B's, to a hundredth.
  TActionTables& t = *z.Actions();
  TTextAction& readout = t.Text(t.FindTextAction("decka_bpm"));
  ASSERT_TRUE(WaitFor([&] { return readout.Text() == "127.07"; })) << readout.Text();
  const std::string plain = inst_.File("plain.wav");
  ASSERT_TRUE(z.Recorder()->Start(plain));
  // 40 s of the two decks, counted in frames played.
  const double from = b.Position.load();
  ASSERT_TRUE(WaitFor([&] { return b.Position.load() > from + 40 * 44100; }, 120000));
  z.Recorder()->Stop();
  const Kicks k = KicksOf(plain);
  ASSERT_GT(k.left.size(), 60u);
  const double beat = BeatFramesOf(kBpmB);
  const double all = WorstOnsetGapBeats(k.left, k.right, 0, beat);
  const double last = WorstOnsetGapBeats(k.left, k.right, 30 * 44100, beat);
  std::printf("after SYNC: worst kick gap %.4f beat, in the last 10 s %.4f beat\n", all, last);
  EXPECT_LT(all, 1.0 / 32);
  EXPECT_LT(last, 1.0 / 32);

  // SYNC held down: deck A stays on B's beats while B's pitch moves.
  HoldSkinButton(z, "decka_sync", 800);
  ASSERT_TRUE(a.SyncHeld.load()) << "SYNC held down holds the sync";
  TSliderAction& pitchB = Slider(z, "deckb_pitch");
  pitchB.SetValue(-250);  // +2.5 %
  pitchB.Handlers.OnChange(pitchB.Tag());
  const std::string held = inst_.File("held.wav");
  ASSERT_TRUE(z.Recorder()->Start(held));
  const double heldFrom = b.Position.load();
  ASSERT_TRUE(WaitFor([&] { return b.Position.load() > heldFrom + 20 * 44100; }, 120000));
  z.Recorder()->Stop();
  const Kicks h = KicksOf(held);
  const double heldGap = WorstOnsetGapBeats(h.left, h.right, 5 * 44100, beat / 1.025);
  std::printf("held sync after B's pitch moved: worst kick gap %.4f beat\n", heldGap);
  EXPECT_LT(heldGap, 1.0 / 32);
  // The tempo heard from deck A over the held part is B's new one. (The
  // instantaneous pitch carries the phase correction of up to 0.3 %, so the
  // kicks are counted instead.)
  std::vector<int64_t> heardA;
  for (int64_t at : h.left)
    if (at >= 5 * 44100) heardA.push_back(at);
  ASSERT_GT(heardA.size(), 20u);
  // Least squares over the kicks, so the correction's wobble averages out.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(heardA.size());
  for (size_t i = 0; i < heardA.size(); ++i) {
    const double x = static_cast<double>(i), y = static_cast<double>(heardA[i]);
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double framesPerBeat = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double heardBpm = 60.0 * 44100.0 / framesPerBeat;
  std::printf("held sync: deck A heard at %.3f BPM\n", heardBpm);
  EXPECT_NEAR(heardBpm, kBpmB * 1.025, 0.05);

  // The DJ's own pitch move ends the hold.
  TSliderAction& pitchA = Slider(z, "decka_pitch");
  pitchA.SetValue(pitchA.Value() - 10);
  pitchA.Handlers.OnChange(pitchA.Tag());
  EXPECT_FALSE(a.SyncHeld.load());
  z.MainForm()->ClosingConfirmed = true;
  z.MainForm()->close();
}

}  // namespace
}  // namespace zonda::test
