// Effects of every kind loaded and unloaded a thousand times into a deck's
// slots while the deck plays through the real audio path on the JACK dummy
// server: no crash (ASan watches every freed plug-in), every load succeeds,
// and the audio callback never waits for a load: while a plug-in sits in its
// create call, the deck goes on rendering. The xruns are printed, not judged:
// on a loaded machine a server without real-time priority makes its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>

#include "effects/EffectSlots.h"
#include "engine/AudioOutput.h"
#include "engine/IlvexLibrary.h"
#include "tests/effects/InstalledEffects.h"
#include "engine/Mixer.h"
#include "engine/Recorder.h"
#include "tests/engine/RenderDeckFixture.h"
#include "tests/platform/ilvex/IsolatedSettings.h"
#include "tests/support/JackClient.h"
#include "tests/support/Require.h"

namespace zonda {
namespace {

ZONDA_ISOLATED_SETTINGS();

TEST(EffectsJackStress, AThousandLoadsAndUnloadsWhileTheDeckPlays) {
  ZONDA_REQUIRE_JACK();
  const std::string install = test::InstallationFolder();
  ::setenv("ZONDA_AUDIO", "jack", 1);
  const std::string client = "zonda-fx-stress-" + std::to_string(::getpid());
  ::setenv("ZONDA_JACK_CLIENT", client.c_str(), 1);

  test::TRenderDeck t(test::MakeFrames(90 * 44100, [](int32_t k, int16_t& l, int16_t& r) {
    l = r = static_cast<int16_t>(std::lround(9000 * std::sin(2 * std::numbers::pi * k * 440.0 / 44100)));
  }));
  t.PlayAt(0, 1.0);
  TRecorder recorder;
  TKAVMixer mixer(TMixerDeck{&t.deck(), nullptr, {}}, TMixerDeck{}, &recorder);
  TAudioOutput output(mixer);
  test::TInstalledEffects installed(install);  // the decks point ZONDA_PROGRAM_DIR elsewhere
  ASSERT_TRUE(installed.Ready()) << installed.Error();
  TEffectSlots& fx = installed.Slots;
  IlvexLibrary& ilvex = installed.Ilvex;
  const int32_t ladspa = installed.DxIndex("Simple Low Pass Filter");
  const int32_t lv2 = installed.VstIndex("Invada Low Pass Filter (stereo)");
  if (ladspa < 0 || lv2 < 0) ZONDA_SKIP_OR_FAIL("cmt (LADSPA) or invada-studio-plugins-lv2 (LV2) is not installed");
  const std::string idents[] = {install + "/effects/echo.so", "*" + std::to_string(ladspa),
                                "#" + std::to_string(lv2), install + "/effects/reverb.so"};

  test::JackClient watch("zonda-fx-watch-" + std::to_string(::getpid()), 0, 0);
  ASSERT_TRUE(watch.Ok());
  ASSERT_TRUE(watch.Activate());
  ASSERT_TRUE(output.Open(ilvex, nullptr)) << "no audio device";
  fx.AttachToMixer(mixer);
  mixer.Start();
  t.deck().Playing.store(true);

  const int64_t xruns1 = watch.Xruns();
  const auto start = std::chrono::steady_clock::now();
  int loaded = 0;
  for (int k = 0; k < 1000; ++k) {
    TEffectPlugin& slot = fx.Slot(1 + k % 4);
    if (slot.LoadPlugin(idents[k % 4])) ++loaded;
    slot.SetDryWetKnob(k % 3 == 0 ? 60 : 100);
    slot.SetActive(true);
    if (k % 5 == 0) slot.SetActive(false);
    if (k % 7 == 0) slot.UnloadPlugin();
    recorder.Drain();
    // A DJ's pace, however fast: the main thread never takes both cores from
    // the audio thread and the server (neither runs real-time here).
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int64_t xruns = watch.Xruns() - xruns1;

  // A plug-in stuck in create: the deck keeps playing meanwhile. An audio
  // thread that waited for the load would hold the position until the release.
  namespace fs = std::filesystem;
  const fs::path flags = fs::temp_directory_path() / ("zonda-fx-stress-" + std::to_string(::getpid()));
  fs::create_directories(flags);
  const fs::path entered = flags / "entered", release = flags / "release";
  ::setenv("ZONDA_FIXTURE_ENTERED", entered.c_str(), 1);
  ::setenv("ZONDA_FIXTURE_RELEASE", release.c_str(), 1);
  ASSERT_TRUE(fx.Slot(1).LoadPlugin(idents[0]));
  fx.Slot(1).SetActive(true);
  bool slowLoaded = false;
  std::thread loader([&] { slowLoaded = fx.Slot(2).LoadPlugin(std::string(ZONDA_FX_FIXTURES) + "/fixture_fx_blocking.so"); });
  auto waitFor = [](auto pred) {
    for (int k = 0; k < 60000 && !pred(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
  };
  const bool inCreate = waitFor([&] { return fs::exists(entered); });
  // A second of music: two hundred blocks of the server.
  const double position0 = t.deck().Position.load();
  const bool rendered = inCreate && waitFor([&] { return t.deck().Position.load() >= position0 + 44100; });
  const double framesWhileStuck = t.deck().Position.load() - position0;
  { std::FILE* f = std::fopen(release.c_str(), "w"); if (f != nullptr) std::fclose(f); }
  loader.join();
  fs::remove_all(flags);
  for (int s = 1; s <= 4; ++s) fx.Slot(s).UnloadPlugin();

  output.Close(ilvex);
  fx.DetachFromMixer(mixer);
  EXPECT_EQ(loaded, 1000);
  EXPECT_TRUE(inCreate) << "the slow plug-in never reached create";
  EXPECT_TRUE(rendered) << "the deck played " << framesWhileStuck << " frames while a load was stuck";
  EXPECT_TRUE(slowLoaded);
  std::printf("1000 loads in %.1f s: %lld xruns; %.0f frames played during a stuck load\n", seconds,
              (long long)xruns, framesWhileStuck);
}

}  // namespace
}  // namespace zonda
