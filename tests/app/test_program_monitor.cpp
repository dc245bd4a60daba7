// The running program's headphones and controller: a list row previewed on
// the monitor channels to the end of its track with the "preview" slider
// following it, recorded from a JACK dummy server; a controller on JACK MIDI
// that hears the greeting at start, the play and cue lamps of both decks, and
// its input A switched to the microphone by ON AIR; and a start without any
// JACK server that says so in one line instead of the JACK library's noise.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "app/ZondaApp.h"
#include "engine/IlvexLibrary.h"
#include "engine/Mixer.h"
#include "engine/PreviewMonitor.h"
#include "engine/SoundSource.h"
#include "lists/ui/ListeQZ.h"
#include "skin/ActionTables.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/JackClient.h"
#include "tests/support/JackMidiClient.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;

// RMS of samples [from, from + n) of one captured channel.
double WindowRms(const std::vector<float>& s, size_t from, size_t n) {
  double sum = 0;
  for (size_t i = from; i < from + n && i < s.size(); ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(n));
}

// ---- the preview ----

TEST(ProgramMonitor, APreviewedRowIsHeardOnTheHeadphonesToItsEndWithItsSliderMoving) {
  ZONDA_REQUIRE_JACK();
  App();
  const std::string client = "zonda-preview-" + std::to_string(getpid());
  setenv("ZONDA_AUDIO", "jack", 1);
  setenv("ZONDA_JACK_CLIENT", client.c_str(), 1);
  TInstallation inst;
  // 22 s: no multiple of the player's 3-second pieces, so a lost last piece shows.
  constexpr int kTrackSeconds = 22;
  constexpr double kAmplitude = 0.5;
  const std::string track = inst.File("preview.wav");
  WriteDeckWav(track, SineStereo(int64_t(kTrackSeconds) * kRate, 441, 441, kAmplitude));

  JackClient tap("preview-tap-" + std::to_string(getpid()), 4, 0, int64_t(kTrackSeconds + 6) * kRate);
  ASSERT_TRUE(tap.Ok());
  ASSERT_EQ(tap.SampleRate(), kRate);
  ASSERT_TRUE(tap.Activate());

  TZondaApp z;
  ASSERT_EQ(z.Start({}), -1);
  ASSERT_TRUE(tap.WaitForPorts(client, true, 4, 10000));
  const std::vector<std::string> outs = tap.PortsOf(client, true);
  ASSERT_EQ(outs.size(), 4u);
  for (int c = 0; c < 4; ++c) ASSERT_TRUE(tap.Connect(outs[size_t(c)], tap.InputPort(c)));

  TActionTables& t = *z.Actions();
  TSliderAction& slider = t.Slider(t.FindSliderAction("preview"));
  ASSERT_TRUE(slider.IsBound());
  QWidget& sliderWidget = *z.MainForm()->Skins().Sliders().at(size_t(slider.ControlIndex()));
  // Nothing previews yet: the slider takes no pointer.
  ASSERT_TRUE(WaitFor([&] { return !sliderWidget.isEnabled(); }));

  // The track as a row of the shown list, focused; the PREVIEW switch plays it.
  TMainFormLists& lists = z.MainForm()->Lists();
  lists.AddFiles(QStringList{QString::fromStdString(track)});
  TLista& shown = lists.View().Shown();
  ASSERT_GE(shown.RowCount(), 1);
  shown.SetCursor(0, shown.RowCount());

  tap.StartCapture();
  ClickSkinButton(z, "ss_preview");
  ASSERT_TRUE(z.Mixer()->PreviewOn.load());
  EXPECT_EQ(slider.Maximum(), kTrackSeconds - 1);
  EXPECT_TRUE(sliderWidget.isEnabled());

  // The slider, read against the frames recorded so far, until the capture is full.
  struct Reading {
    int64_t frames;
    int value;
  };
  std::vector<Reading> readings;
  ASSERT_TRUE(WaitFor(
      [&] {
        const Reading r{tap.CapturedFrames(), slider.Value()};
        if (readings.empty() || readings.back().value != r.value) readings.push_back(r);
        return tap.CapturedFrames() >= int64_t(kTrackSeconds + 6) * kRate;
      },
      120000));
  EXPECT_TRUE(sliderWidget.isEnabled());  // the preview still on, at its end

  // Stopping the preview takes the slider's pointer away: a click at its
  // start neither moves it nor seeks.
  ClickSkinButton(z, "ss_preview");
  EXPECT_FALSE(z.Mixer()->PreviewOn.load());
  EXPECT_FALSE(sliderWidget.isEnabled());
  const int before = slider.Value();
  const int32_t readPosition = z.Mixer()->Preview->ReadPosition();
  QTest::mouseClick(&sliderWidget, Qt::LeftButton, {}, QPoint(1, sliderWidget.height() / 2));
  EXPECT_EQ(slider.Value(), before);
  EXPECT_EQ(z.Mixer()->Preview->ReadPosition(), readPosition);

  // Monitor left and right (channels 3 and 4) carry the track, the master nothing.
  const std::vector<float> left = tap.Captured(2), right = tap.Captured(3), master = tap.Captured(0);
  constexpr size_t kWindow = 400;  // four periods of 441 Hz
  const double expected = kAmplitude / 1.2 / std::sqrt(2.0);
  size_t onset = 0;
  while (onset + kWindow < left.size() && WindowRms(left, onset, kWindow) < expected / 4) onset += 10;
  ASSERT_LT(onset + kWindow, left.size()) << "the preview was never heard";
  size_t end = left.size();
  while (end > onset && WindowRms(left, end - kWindow, kWindow) < expected / 4) end -= 10;
  const double heardSeconds = double(end - onset) / kRate;
  // Whole track, to its end (a block or two of slack at either edge, more for xruns).
  const double slack = 0.1 + 0.05 * double(tap.Xruns());
  EXPECT_NEAR(heardSeconds, kTrackSeconds, slack) << tap.Xruns() << " xruns";
  // Never a silent gap in between, both ears at the preview's level.
  size_t quiet = 0;
  for (size_t w = onset + kWindow; w + 2 * kWindow <= end; w += kWindow) {
    const double l = WindowRms(left, w, kWindow), r = WindowRms(right, w, kWindow);
    if (std::abs(l - expected) > expected * 0.1 || std::abs(r - expected) > expected * 0.1) ++quiet;
  }
  EXPECT_LE(quiet, size_t(2 * tap.Xruns())) << "windows off the preview's level, " << tap.Xruns() << " xruns";
  EXPECT_LT(WindowRms(master, onset, end - onset), 1e-4) << "the preview is never in the master";

  // The slider climbed through the track with what was heard: each change
  // within two seconds of the recorded position, up to its last seconds.
  ASSERT_FALSE(readings.empty());
  int last = -1;
  for (const Reading& r : readings) {
    if (r.frames <= int64_t(onset)) continue;  // the slider as the PREVIEW switch set it
    EXPECT_GE(r.value, last) << "slider went back";
    last = r.value;
    if (r.frames >= int64_t(end)) continue;
    const double heard = double(r.frames - int64_t(onset)) / kRate;
    EXPECT_NEAR(r.value, heard, 2.0) << "at " << heard << " s recorded";
  }
  EXPECT_GE(last, kTrackSeconds - 3);
  EXPECT_GE(readings.size(), size_t(kTrackSeconds - 4));  // it moved second by second
  z.FormClose();
  unsetenv("ZONDA_JACK_CLIENT");
}

// ---- the controller ----

// A learned controller mapping: play and cue of both decks on notes 40..43.
void WriteShortcuts(const std::string& tree) {
  std::ofstream f(tree + "/shortcuts/lastest_shortcuts.xml", std::ios::binary | std::ios::trunc);
  f << "<?xml version=\"1.0\" ?>\r\n<shortcuts targetversion=\"1\">\r\n";
  const char* names[] = {"decka_play_pause", "decka_cue", "deckb_play_pause", "deckb_cue"};
  for (int i = 0; i < 4; ++i) {
    f << "<shortcut action=\"" << names[i]
      << "\" key=\"0\" ctrl=\"no\" alt=\"no\" shift=\"no\" midi_ch=\"-1\" midi_note=\"" << 40 + i << "\" />\r\n";
  }
  f << "</shortcuts>\r\n";
}

// Half a second of silence, then a tone: the deck finds its cue point there.
std::vector<int16_t> SilenceThenTone(int seconds) {
  std::vector<int16_t> pcm = SineStereo(int64_t(seconds) * kRate, 440, 440, 0.4);
  std::fill(pcm.begin(), pcm.begin() + kRate, int16_t(0));
  return pcm;
}

class ProgramController : public ::testing::Test {
 protected:
  void SetUp() override {
    ZONDA_REQUIRE_JACK();
    App();
    setenv("ZONDA_AUDIO", "null", 1);
    inst_ = std::make_unique<TInstallation>();
    WriteShortcuts(inst_->Tree());
    ctl_ = std::make_unique<JackMidiClient>("ZC-2000 test " + std::to_string(getpid()));
    ASSERT_TRUE(ctl_->Ok());
    ASSERT_TRUE(ctl_->Activate());
    z_ = std::make_unique<TZondaApp>();
    ASSERT_EQ(z_->Start({}), -1);
    // The program found the controller by its name and connected both ways.
    ASSERT_TRUE(WaitFor([&] { return ctl_->InputConnected() && ctl_->OutputConnected(); }, 10000));
  }
  void TearDown() override {
    if (z_) z_->FormClose();
    z_.reset();
    ctl_.reset();
  }
  // Waits for the controller to receive these bytes (once more than it had).
  bool Receives(std::initializer_list<uint8_t> bytes, size_t before) {
    return WaitFor([&] { return ctl_->Count(bytes) > before; }, 10000);
  }
  void Press(uint8_t note) { ctl_->Send({0x90, note, 127}); }
  void Release(uint8_t note) { ctl_->Send({0x80, note, 0}); }

  std::unique_ptr<TInstallation> inst_;
  std::unique_ptr<JackMidiClient> ctl_;
  std::unique_ptr<TZondaApp> z_;
};

TEST_F(ProgramController, HearsTheGreetingAndThePlayAndCueLampsOfBothDecks) {
  // The lamp test, then "the program runs": control change 100 with value 0, once.
  ASSERT_TRUE(Receives({0xB0, 100, 0}, 0));
  EXPECT_EQ(ctl_->Count({0xB0, 100, 0}), 1u);
  const auto& start = ctl_->Received();
  const auto greeting = std::find_if(start.begin(), start.end(), [](const MidiMessage& m) { return m.Is({0xB0, 100, 0}); });
  EXPECT_GE(std::count_if(start.begin(), greeting, [](const MidiMessage& m) { return m.Is({0xB0, 24, 64}); }), 1)
      << "the lamp test comes first";
  // The lamp test ends with every lamp off (lamp 24 has no other driver here).
  ASSERT_TRUE(Receives({0xB0, 24, 0}, 0));

  struct Deck {
    int d;
    uint8_t play, cue;        // the learned notes
    uint8_t playLamp, cueLamp;
  };
  for (const Deck k : {Deck{0, 40, 41, 17, 18}, Deck{1, 42, 43, 9, 10}}) {
    SCOPED_TRACE(k.d == 0 ? "deck A" : "deck B");
    TSoundSource& deck = *z_->Deck(k.d);
    const std::string track = inst_->File("t" + std::to_string(k.d) + ".wav");
    WriteDeckWav(track, SilenceThenTone(30));
    const size_t cueOn = ctl_->Count({0xB0, k.cueLamp, 64}), cueOff = ctl_->Count({0xB0, k.cueLamp, 0});
    const size_t playOn = ctl_->Count({0xB0, k.playLamp, 64}), playOff = ctl_->Count({0xB0, k.playLamp, 0});
    ASSERT_TRUE(z_->MainForm()->load_but_Click(k.d, track));
    ASSERT_TRUE(WaitFor([&] { return deck.LoadOk.load() && deck.LoadAnnounced.load(); }));
    // The automatic cue point where the tone begins lights the cue lamp.
    ASSERT_GT(deck.CuePoint.load(), 0);
    ASSERT_TRUE(Receives({0xB0, k.cueLamp, 64}, cueOn));
    EXPECT_EQ(ctl_->Count({0xB0, k.playLamp, 64}), playOn) << "not playing yet";

    Press(k.play);
    Release(k.play);
    ASSERT_TRUE(Receives({0xB0, k.playLamp, 64}, playOn)) << "play";
    EXPECT_TRUE(deck.Playing.load());
    ASSERT_TRUE(WaitFor([&] { return deck.PositionFrame() > deck.CuePoint.load() + kRate / 2; }));
    Press(k.play);
    Release(k.play);
    ASSERT_TRUE(Receives({0xB0, k.playLamp, 0}, playOff)) << "pause";
    EXPECT_FALSE(deck.Playing.load());

    // CUE held on the stopped deck erases its cue point: the lamp goes out.
    Press(k.cue);
    ASSERT_TRUE(Receives({0xB0, k.cueLamp, 0}, cueOff)) << "cue erased";
    Release(k.cue);
    EXPECT_EQ(deck.CuePoint.load(), 0);
    // A short CUE sets a new one where the deck stands: the lamp comes back.
    const size_t cueOnAgain = ctl_->Count({0xB0, k.cueLamp, 64});
    Press(k.cue);
    Release(k.cue);
    ASSERT_TRUE(Receives({0xB0, k.cueLamp, 64}, cueOnAgain)) << "cue set";
    EXPECT_GT(deck.CuePoint.load(), 0);
  }
  // Only changes are sent: one "on" per play, not one per tick.
  EXPECT_EQ(ctl_->Count({0xB0, 17, 64}), 2u);  // the lamp test and one play
  EXPECT_EQ(ctl_->Count({0xB0, 9, 64}), 2u);
}

TEST_F(ProgramController, OnAirSwitchesInputAToTheMicrophone) {
  ASSERT_TRUE(Receives({0xB0, 100, 0}, 0));  // started
  ASSERT_TRUE(Receives({0xB0, 24, 0}, 0));   // the lamp test is over
  // ON AIR on: lamp 7, and program change 1 (input A is the microphone).
  ClickSkinButton(*z_, "onair");
  ASSERT_TRUE(Receives({0xB0, 7, 64}, 0));
  ASSERT_TRUE(Receives({0xC0, 1}, 0)) << "input A to the microphone";
  EXPECT_TRUE(z_->Mixer()->OnAir.load());
  // Off: the lamp goes out, the input stays as it is.
  const size_t lampOff = ctl_->Count({0xB0, 7, 0});
  ClickSkinButton(*z_, "onair");
  ASSERT_TRUE(Receives({0xB0, 7, 0}, lampOff));

  // Deck A on its line input (the controller's input switch, note 35): phono.
  ctl_->Send({0x90, 35, 127});
  ASSERT_TRUE(Receives({0xC0, 0}, 0)) << "the line input of deck A is phono";
  ASSERT_TRUE(WaitFor([&] { return z_->Mixer()->Channels[0].LineIn.load(); }));
  // ON AIR now leaves input A alone: lamp 7 comes on, then talk-over's lamp 8
  // as a marker, and no microphone switch in between.
  const size_t lampOn = ctl_->Count({0xB0, 7, 64}), talkOn = ctl_->Count({0xB0, 8, 64});
  ClickSkinButton(*z_, "onair");
  ClickSkinButton(*z_, "talkover");
  ASSERT_TRUE(Receives({0xB0, 7, 64}, lampOn));
  ASSERT_TRUE(Receives({0xB0, 8, 64}, talkOn));
  EXPECT_EQ(ctl_->Count({0xC0, 1}), 1u) << "deck A plays input A itself";
}

// ---- no JACK server ----

TEST(ProgramWithoutJack, SaysOnceThatJackMidiIsMissingAndNothingOfJacksOwn) {
  App();
  TInstallation inst;
  const std::string errors = inst.File("stderr.txt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    setenv("ZONDA_AUDIO", "null", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("JACK_DEFAULT_SERVER", ("no-such-server-" + std::to_string(getpid())).c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const std::string exe = inst.Tree() + "/zonda";
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The MIDI ports are looked for during start-up; a port poll (every two
  // seconds) follows. SIGTERM then closes the program, which saves its
  // settings: proof that it ran.
  auto said = [&] {
    std::ifstream in(errors);
    return std::string(std::istreambuf_iterator<char>(in), {}).find("JACK MIDI") != std::string::npos;
  };
  WaitFor(said, 60000);
  QTest::qWait(2500);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_NE(inst.Settings().find("SkinNumber="), std::string::npos) << "zonda did not run";
  std::ifstream in(errors);
  std::string line, all;
  int jackMidiLines = 0, noise = 0;
  while (std::getline(in, line)) {
    all += line + "\n";
    if (line.find("JACK MIDI") != std::string::npos) ++jackMidiLines;
    if (line.find("Cannot connect") != std::string::npos || line.find("jack server is not running") != std::string::npos ||
        line.find("JACK server not running") != std::string::npos)
      ++noise;
  }
  EXPECT_EQ(noise, 0) << all;
  EXPECT_EQ(jackMidiLines, 1) << all;
}

// The audio device library asks for a JACK server without the JACK library's
// own lines too (the program's start on a machine that has a sound card).
int32_t NoAudio(float*, int32_t) { return 0; }

TEST(ProgramWithoutJack, TheAudioLibraryLooksForJackQuietly) {
  TempDir dir;
  const std::string errors = dir.file("stderr.txt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    setenv("ZONDA_AUDIO", "jack", 1);
    setenv("JACK_DEFAULT_SERVER", ("no-such-server-" + std::to_string(getpid())).c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    IlvexLibrary ilvex;
    if (!ilvex.Load()) _exit(3);
    const int32_t opened = ilvex.InitAudioIO(nullptr, &NoAudio, &NoAudio);
    _exit(opened == 0 ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "3: no libilvex.so, 4: a JACK device opened without a server";
  std::ifstream in(errors);
  const std::string all(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(all.find("Cannot connect"), std::string::npos) << all;
  EXPECT_EQ(all.find("jack server is not running"), std::string::npos) << all;
}

}  // namespace
}  // namespace zonda::test
