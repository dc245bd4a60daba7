// The live broadcast through the running program on the JACK dummy server:
// the Broadcast page's fields, the ON AIR skin button and its lamp, the now
// playing on a real Icecast server following the audible deck, the settings
// file readable by its owner alone; and a server that stops reading, which
// costs dropped stream audio but not one frame of the master.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/ConfigurationDialog.h"
#include "app/MainForm.h"
#include "app/ZondaApp.h"
#include "broadcast/Broadcaster.h"
#include "engine/SoundSource.h"
#include "skin/ActionTables.h"
#include "skin/ButtonAction.h"
#include "skin/TextAction.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/JackClient.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

constexpr int kRate = 44100;

// A tagged MP3 of a sine (lame writes the ID3 tag).
std::string TaggedTrack(const TInstallation& inst, const std::string& name, const std::string& artist,
                        const std::string& title, double hz) {
  const std::string wav = inst.File(name + ".wav"), mp3 = inst.File(name + ".mp3");
  WriteDeckWav(wav, SineStereo(int64_t(90) * kRate, hz, hz, 0.5));
  EXPECT_EQ(Run("lame --quiet -b 192 --ta '" + artist + "' --tt '" + title + "' " + wav + " " + mp3), 0);
  return mp3;
}

// The Broadcast page's fields, typed in as a user would.
void FillBroadcastPage(TConfiguration& cfg, int port, const std::string& mount, const std::string& password) {
  cfg.Edit("BroadcastHost")->setText("127.0.0.1");
  cfg.Spin("BroadcastPort")->setValue(port);
  cfg.Edit("BroadcastMount")->setText(QString::fromStdString(mount));
  cfg.Edit("BroadcastUser")->setText("source");
  cfg.Edit("BroadcastPassword")->setText(QString::fromStdString(password));
  cfg.Combo("BroadcastFormatCombo")->setCurrentIndex(0);  // MP3
  cfg.Spin("BroadcastBitrate")->setValue(128);
}

class ProgramBroadcast : public ::testing::Test {
 protected:
  void SetUp() override {
    ZONDA_REQUIRE_JACK();
    ZONDA_REQUIRE_TOOLS("icecast2", "lame");
    App();
    client_ = "zonda-broadcast-" + std::to_string(getpid());
    setenv("ZONDA_AUDIO", "jack", 1);
    setenv("ZONDA_JACK_CLIENT", client_.c_str(), 1);
  }
  std::string client_;
};

TEST_F(ProgramBroadcast, OnAirButtonGoesLiveAndNowPlayingFollowsTheAudibleDeck) {
  TIcecastServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  TInstallation inst;
  const std::string first = TaggedTrack(inst, "first", "Artist One", "First Song", 440);
  const std::string second = TaggedTrack(inst, "second", "Artist Two", "Second Song", 660);

  TZondaApp z;
  ASSERT_EQ(z.Start({}), -1);
  TConfiguration& cfg = *z.Configuration();
  FillBroadcastPage(cfg, server.Port(), "/zonda.mp3", TIcecastServer::kPassword);
  cfg.OkClick();  // saves
  // The password is in the settings file, which only its owner may read.
  EXPECT_NE(inst.Settings().find(std::string("BroadcastPassword=") + TIcecastServer::kPassword), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(inst.ConfigFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TMainForm& form = *z.MainForm();
  ASSERT_TRUE(form.load_but_Click(0, first));
  ASSERT_TRUE(WaitFor([&] { return z.Deck(0)->LoadOk.load() && !z.Deck(0)->LoadPending.load(); }, 30000));
  ClickSkinButton(z, "decka_play_pause");
  ASSERT_TRUE(WaitFor([&] { return z.Deck(0)->Playing.load(); }));

  TActionTables& t = *z.Actions();
  TButtonAction& onAir = t.Button(t.FindButtonAction("broadcast"));
  TTextAction& info = t.Text(t.FindTextAction("broadcast_info"));
  EXPECT_FALSE(onAir.Lit());
  ClickSkinButton(z, "broadcast");
  TBroadcaster& cast = *z.Broadcaster();
  ASSERT_TRUE(WaitFor([&] { return cast.State() == TBroadcastState::Live; }, 30000)) << cast.StatusText();
  ASSERT_TRUE(WaitFor([&] { return onAir.Lit() && onAir.Selected(); }));
  EXPECT_TRUE(WaitFor([&] { return info.Text() == "ON AIR: Artist One \u2013 First Song"; })) << info.Text();
  EXPECT_TRUE(WaitFor([&] { return server.MountField("/zonda.mp3", "title") == "Artist One \u2013 First Song"; }, 30000))
      << server.StatusJson();
  // The stream carries the master as it plays.
  const int64_t sent = cast.SentFrames();
  EXPECT_TRUE(WaitFor([&] { return cast.SentFrames() > sent + kRate; }, 30000));

  // Deck B loaded and playing, deck A paused: deck B is the one heard.
  ASSERT_TRUE(form.load_but_Click(1, second));
  ASSERT_TRUE(WaitFor([&] { return z.Deck(1)->LoadOk.load() && !z.Deck(1)->LoadPending.load(); }, 30000));
  ClickSkinButton(z, "deckb_play_pause");
  ClickSkinButton(z, "decka_play_pause");
  ASSERT_TRUE(WaitFor([&] { return z.Deck(1)->Playing.load() && !z.Deck(0)->Playing.load(); }));
  EXPECT_TRUE(WaitFor([&] { return server.MountField("/zonda.mp3", "title") == "Artist Two \u2013 Second Song"; }, 30000))
      << server.StatusJson();
  EXPECT_EQ(cast.DroppedFrames(), 0);

  // OFF: the lamp goes dark and the mount leaves the server.
  ClickSkinButton(z, "broadcast");
  EXPECT_EQ(cast.State(), TBroadcastState::Off);
  EXPECT_TRUE(WaitFor([&] { return !onAir.Lit() && !onAir.Selected(); }));
  EXPECT_TRUE(WaitFor([&] { return server.MountField("/zonda.mp3", "listenurl").empty(); }, 30000));
  z.MainForm()->ClosingConfirmed = true;
  z.MainForm()->close();
}

// The server takes the handshake and never reads again: the master the JACK
// tap records stays whole (the sine without a single silent block) and the
// broadcast stays on that connection.
TEST_F(ProgramBroadcast, ServerThatStopsReadingLeavesTheMasterWhole) {
  TStallServer stall;
  TInstallation inst;
  const std::string track = TaggedTrack(inst, "steady", "Artist", "Steady", 441);
  constexpr int kSeconds = 20;
  JackClient tap("broadcast-tap-" + std::to_string(getpid()), 2, 0, int64_t(kSeconds) * kRate);
  ASSERT_TRUE(tap.Ok());
  ASSERT_TRUE(tap.Activate());

  TZondaApp z;
  ASSERT_EQ(z.Start({}), -1);
  ASSERT_TRUE(tap.WaitForPorts(client_, true, 4, 10000));
  const std::vector<std::string> outs = tap.PortsOf(client_, true);
  ASSERT_GE(outs.size(), 2u);
  for (int c = 0; c < 2; ++c) ASSERT_TRUE(tap.Connect(outs[size_t(c)], tap.InputPort(c)));
  FillBroadcastPage(*z.Configuration(), stall.Port(), "/stall.mp3", "pw");
  z.Configuration()->Spin("BroadcastBitrate")->setValue(320);

  ASSERT_TRUE(z.MainForm()->load_but_Click(0, track));
  ASSERT_TRUE(WaitFor([&] { return z.Deck(0)->LoadOk.load() && !z.Deck(0)->LoadPending.load(); }, 30000));
  ClickSkinButton(z, "decka_play_pause");
  ASSERT_TRUE(WaitFor([&] { return z.Deck(0)->Playing.load(); }));
  ClickSkinButton(z, "broadcast");
  TBroadcaster& cast = *z.Broadcaster();
  ASSERT_TRUE(WaitFor([&] { return cast.State() == TBroadcastState::Live; }, 30000)) << cast.StatusText();
  // The kernel's socket buffers take the first minute or so of stream before
  // the server's silence shows as drops (the broadcaster's own tests count
  // those); the master is recorded from the start.
  tap.StartCapture();
  ASSERT_TRUE(WaitFor([&] { return tap.CapturedFrames() >= int64_t(kSeconds) * kRate; }, 120000));
  EXPECT_EQ(cast.State(), TBroadcastState::Live);
  EXPECT_EQ(cast.Attempts(), 1);
  EXPECT_GT(cast.SentFrames() + cast.DroppedFrames(), int64_t(kSeconds - 5) * kRate);

  // Every 10-ms piece of the recorded master holds the sine (RMS 0.5/sqrt 2).
  const std::vector<float> left = tap.Captured(0);
  ASSERT_GE(left.size(), size_t(kSeconds) * kRate);
  int silent = 0;
  for (size_t p = 0; p + 441 <= left.size(); p += 441) {
    double sum = 0;
    for (size_t i = p; i < p + 441; ++i) sum += double(left[i]) * left[i];
    if (std::sqrt(sum / 441) < 0.1) ++silent;
  }
  EXPECT_EQ(silent, 0);
  ClickSkinButton(z, "broadcast");
  z.MainForm()->ClosingConfirmed = true;
  z.MainForm()->close();
}

}  // namespace
}  // namespace zonda::test
