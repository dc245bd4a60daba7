// zonda-engine --broadcast: a scripted mix streamed in real time to a real
// Icecast 2 server, the now playing on its status page, `report`'s broadcast
// state and dropped audio, and a refused login reported once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/EngineSandbox.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

using test::EngineSandbox;
using test::TIcecastServer;

bool WaitFor(const std::function<bool()>& cond, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ZondaEngineBroadcast : public ::testing::Test {
 protected:
  void SetUp() override {
    ZONDA_REQUIRE_TOOLS("icecast2", "lame");
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    test::WriteDeckWav(box_.file("tone.wav"), test::SineStereo(int64_t(30) * 44100, 440, 440, 0.5));
    ASSERT_EQ(test::Run("lame --quiet -b 192 --ta 'Night Artist' --tt 'Late Song' '" + box_.file("tone.wav") + "' '" +
                        box_.file("tone.mp3") + "'"),
              0);
  }
  TIcecastServer server_;
  EngineSandbox box_;
};

TEST_F(ZondaEngineBroadcast, ScriptedMixStreamsLiveWithItsNowPlayingAndReport) {
  EngineSandbox::Result r;
  std::thread run([&] {
    r = box_.Run("--device null --broadcast " + server_.Url("/radio.ogg") + " --broadcast-format ogg --broadcast-bitrate 96",
                 "at 0 load a tone.mp3\nat 0 play a\nat 8 report\nat 8.5 end\n");
  });
  // While it plays, the server lists the mount with the track's tags.
  const bool titled = WaitFor([&] { return server_.MountField("/radio.ogg", "title") == "Night Artist \u2013 Late Song"; }, 60);
  const std::string status = server_.StatusJson();
  run.join();
  EXPECT_TRUE(titled) << status;
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("zonda-engine: broadcast: live"), std::string::npos) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(report .* broadcast live dropped (\d+) sent (\d+))"))) << r.out;
  EXPECT_EQ(std::stoll(m[1]), 0);
  // Eight seconds of play less the connection's start: most of it sent.
  EXPECT_GT(std::stoll(m[2]), 5 * 44100);
  // The run's end takes the mount off the server.
  EXPECT_TRUE(WaitFor([&] { return server_.MountField("/radio.ogg", "listenurl").empty(); }, 30));
}

TEST_F(ZondaEngineBroadcast, RefusedLoginIsReportedOnceAndNotRetried) {
  const EngineSandbox::Result r = box_.Run("--device null --broadcast " + server_.Url("/radio.mp3", "wrong"),
                                           "at 0 load a tone.mp3\nat 0 play a\nat 4 report\nat 4.5 end\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string line = "zonda-engine: broadcast: error: the server refused the login";
  const size_t at = r.err.find(line);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("broadcast error dropped 0 sent 0"), std::string::npos) << r.out;
  EXPECT_EQ(server_.LogCount("Admin request (/admin/!POKE)"), 1) << server_.ErrorLog();
}

TEST(ZondaEngineBroadcastUsage, BadAddressesAndOptionsAreUsageErrors) {
  EngineSandbox box;
  for (const char* args : {"--broadcast http://x/y", "--broadcast icecast://u:p@h:8000/m --broadcast-format wav",
                           "--broadcast icecast://u:p@h:8000/m --broadcast-bitrate 8",
                           "--offline --broadcast icecast://u:p@h:8000/m"}) {
    const EngineSandbox::Result r = box.Run(args, "at 0 end\n");
    EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
  }
}

}  // namespace
}  // namespace zonda
