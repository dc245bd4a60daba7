// The live broadcast against a real Icecast 2 server on 127.0.0.1: the stream
// a listener receives, the now-playing text, a lost and restarted server, a
// refused login, and a server that stops reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "broadcast/Broadcaster.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

using test::TIcecastServer;

// Polls cond every 20 ms for up to seconds (a bound for a loaded machine,
// never the thing measured).
bool WaitFor(const std::function<bool()>& cond, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TBroadcastSettings SettingsFor(const std::string& url, TBroadcastFormat format, int32_t kbps) {
  std::string error;
  std::optional<TBroadcastSettings> s = ParseBroadcastUrl(url, &error);
  EXPECT_TRUE(s) << error;
  s->format = format;
  s->bitrateKbps = kbps;
  s->name = "Zonda test";
  return *s;
}

// Plays the role of the audio thread: feeds blocks of a 1 kHz sine at
// amplitude 0.5 (RMS -9 dBFS) at `speed` times real time; after sineFrames
// fed while live (when given, after leadFrames of silence), silence.
class TFeeder {
 public:
  TFeeder(TBroadcaster& cast, double speed, int64_t sineFrames = -1, int64_t leadFrames = 0)
      : cast_(cast), speed_(speed), sineFrames_(sineFrames), leadFrames_(leadFrames) {
    thread_ = std::thread([this] { Run(); });
  }
  ~TFeeder() { StopFeeding(); }
  void StopFeeding() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Frames handed to Feed while the broadcaster was live.
  int64_t FedLive() const { return fedLive_.load(); }
  int64_t MaxFeedMicros() const { return maxFeedMicros_.load(); }

 private:
  void Run() {
    std::vector<int16_t> block(512 * 2);
    int64_t n = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      const bool sine = sineFrames_ < 0 || (fedLive_ >= leadFrames_ && fedLive_ < leadFrames_ + sineFrames_);
      for (int32_t i = 0; i < 512; ++i, ++n) {
        const auto v = int16_t(std::lround(16383.5 * std::sin(2 * M_PI * 1000.0 * double(n) / 44100.0)));
        block[2 * i] = block[2 * i + 1] = sine ? v : int16_t(0);
      }
      const bool live = cast_.State() == TBroadcastState::Live;
      const auto t0 = std::chrono::steady_clock::now();
      cast_.Feed(block.data(), 512 * 4);
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
      if (us.count() > maxFeedMicros_) maxFeedMicros_ = us.count();
      if (live && cast_.State() == TBroadcastState::Live) fedLive_ += 512;
      next += std::chrono::microseconds(int64_t(512 * 1e6 / 44100.0 / speed_));
      std::this_thread::sleep_until(next);
    }
  }
  TBroadcaster& cast_;
  double speed_;
  int64_t sineFrames_, leadFrames_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> fedLive_{0}, maxFeedMicros_{0};
  std::thread thread_;
};

class BroadcasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZONDA_REQUIRE_TOOLS("icecast2", "ffmpeg");
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
  }
  TIcecastServer server_;
};

TEST(BroadcastSettings, ParsesAddressesAndRejectsBadOnes) {
  std::string error;
  auto s = ParseBroadcastUrl("icecast://dj:p%40ss@radio.example:8010/live.mp3", &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->user, "dj");
  EXPECT_EQ(s->password, "p@ss");
  EXPECT_EQ(s->host, "radio.example");
  EXPECT_EQ(s->port, 8010);
  EXPECT_EQ(s->mount, "/live.mp3");
  EXPECT_EQ(s->protocol, TBroadcastProtocol::Icecast);
  s = ParseBroadcastUrl("shoutcast://:pw@10.0.0.2:8000", &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->protocol, TBroadcastProtocol::Shoutcast);
  EXPECT_EQ(s->user, "source");

  for (const char* bad : {"http://x:y@h:8000/m", "icecast://u:p@h:80x/m", "icecast://u:p@:8000/m",
                          "icecast://u:p@h:8000/", "icecast://u@h:8000/m", "icecast://u:p%4@h:8000/m",
                          "icecast://u:p@h:99999/m"}) {
    error.clear();
    EXPECT_FALSE(ParseBroadcastUrl(bad, &error)) << bad;
    EXPECT_NE(error.find("broadcast address"), std::string::npos) << bad;
  }
  TBroadcastSettings ogg;
  ogg.password = "x";
  ogg.protocol = TBroadcastProtocol::Shoutcast;
  ogg.format = TBroadcastFormat::Vorbis;
  EXPECT_NE(CheckBroadcastSettings(ogg), "");
  ogg.protocol = TBroadcastProtocol::Icecast;
  EXPECT_EQ(CheckBroadcastSettings(ogg), "");
  ogg.bitrateKbps = 8;
  EXPECT_NE(CheckBroadcastSettings(ogg), "");
}

// A listener decodes what Zonda sends: the sine's level, and the length fed
// while it listened, within the codec's framing.
TEST_F(BroadcasterTest, ListenerReceivesTheMasterAtItsLevelAndLength) {
  struct Case {
    TBroadcastFormat format;
    const char* mount;
    const char* demuxer;
  };
  for (const Case c : {Case{TBroadcastFormat::Mp3, "/live.mp3", "mp3"}, Case{TBroadcastFormat::Vorbis, "/live.ogg", "ogg"},
                       Case{TBroadcastFormat::Opus, "/live.opus", "ogg"}}) {
    SCOPED_TRACE(c.mount);
    TBroadcaster cast;
    std::string error;
    ASSERT_TRUE(cast.Start(SettingsFor(server_.Url(c.mount), c.format, 128), &error)) << error;
    ASSERT_TRUE(WaitFor([&] { return cast.State() == TBroadcastState::Live; }, 30)) << cast.StatusText();
    test::TempDir dir;
    const std::string raw = dir.file("heard.raw");
    std::thread listener([&] {
      // The container is named and the probe kept small: a live stream
      // gives no more than it has played.
      test::Run(std::string("ffmpeg -nostdin -loglevel error -probesize 4096 -analyzeduration 0 -f ") + c.demuxer +
                " -i http://127.0.0.1:" + std::to_string(server_.Port()) + c.mount + " -f s16le -ac 2 -ar 44100 -y " +
                raw);
    });
    ASSERT_TRUE(WaitFor([&] { return server_.MountField(c.mount, "listeners") == "1"; }, 30));
    // Feeding starts once the listener is in: a second of silence (the
    // listener's first pages may start anywhere in it), 4 s of the sine, then
    // silence (a server may hold back the stream's last second when its
    // source leaves, as Icecast does with Vorbis).
    const int64_t sineFrames = 4 * 44100, leadFrames = 44100;
    TFeeder feeder(cast, 1.0, sineFrames, leadFrames);
    ASSERT_TRUE(WaitFor([&] { return feeder.FedLive() >= leadFrames + sineFrames + 2 * 44100; }, 60));
    feeder.StopFeeding();
    const int64_t fed = feeder.FedLive();
    ASSERT_TRUE(WaitFor([&] { return cast.SentFrames() >= fed; }, 20));
    cast.Stop();  // the mount ends, and with it the listener
    listener.join();
    EXPECT_EQ(cast.DroppedFrames(), 0);

    const std::vector<uint8_t> bytes = test::ReadAll(raw);
    const int64_t frames = int64_t(bytes.size() / 4);
    EXPECT_GE(frames, sineFrames + leadFrames / 2);
    EXPECT_LE(frames, fed + 44100 / 2);
    // The sine's length in 10-ms pieces that hold it (codec framing: a few
    // pieces either way), and its level over its middle half.
    const auto* pcm = reinterpret_cast<const int16_t*>(bytes.data());
    int64_t first = -1, last = -1;
    for (int64_t p = 0; p + 441 <= frames; p += 441) {
      int32_t peak = 0;
      for (int64_t i = p; i < p + 441; ++i) peak = std::max(peak, std::abs(int32_t(pcm[2 * i])));
      if (peak > 8000) {
        if (first < 0) first = p;
        last = p + 441;
      }
    }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(double(last - first), double(sineFrames), 0.05 * 44100);
    double sum = 0;
    int64_t n = 0;
    for (int64_t i = first + (last - first) / 4; i < last - (last - first) / 4; ++i, ++n) {
      sum += double(pcm[2 * i]) * pcm[2 * i];
    }
    ASSERT_GT(n, 0);
    const double db = 10 * std::log10(sum / double(n) / (32768.0 * 32768.0));
    EXPECT_NEAR(db, -9.03, 1.0);
  }
}

TEST_F(BroadcasterTest, NowPlayingReachesTheStatusPageAndFollowsChanges) {
  TBroadcaster cast;
  std::string error;
  ASSERT_TRUE(cast.Start(SettingsFor(server_.Url("/np.mp3"), TBroadcastFormat::Mp3, 128), &error)) << error;
  cast.SetNowPlaying("First Artist – First Title");
  TFeeder feeder(cast, 1.0);
  EXPECT_TRUE(WaitFor([&] { return server_.MountField("/np.mp3", "title") == "First Artist – First Title"; }, 30))
      << server_.StatusJson();
  cast.SetNowPlaying("Second Artist – Second Title");
  EXPECT_TRUE(WaitFor([&] { return server_.MountField("/np.mp3", "title") == "Second Artist – Second Title"; }, 30))
      << server_.StatusJson();
  EXPECT_EQ(cast.MetadataSent(), 2);
}

// Killed mid-stream: the broadcaster retries with growing waits up to 4 s,
// however long the server stays away; restarted, the next attempt (at most
// 4 s away) is back on air.
TEST_F(BroadcasterTest, LostServerIsRetriedWithBackOffAndBackOnAirAfterRestart) {
  TBroadcaster cast;
  std::string error;
  ASSERT_TRUE(cast.Start(SettingsFor(server_.Url("/back.mp3"), TBroadcastFormat::Mp3, 128), &error)) << error;
  TFeeder feeder(cast, 1.0);
  ASSERT_TRUE(WaitFor([&] { return cast.State() == TBroadcastState::Live && cast.SentFrames() > 44100; }, 30));
  server_.Kill();
  ASSERT_TRUE(WaitFor([&] { return cast.RetryDelaySeconds() == 1; }, 30)) << cast.StatusText();
  EXPECT_NE(cast.StatusText().find("retrying in 1 s"), std::string::npos) << cast.StatusText();
  // The first retry finds nothing: the wait doubles.
  ASSERT_TRUE(WaitFor([&] { return cast.RetryDelaySeconds() == 2; }, 30)) << cast.StatusText();
  EXPECT_EQ(cast.Attempts(), 2);
  // Then the wait stays at 4 s: after the fourth attempt 4 again, not 8.
  ASSERT_TRUE(WaitFor([&] { return cast.Attempts() == 4 && cast.RetryDelaySeconds() > 0; }, 60))
      << cast.StatusText();
  EXPECT_EQ(cast.RetryDelaySeconds(), 4) << cast.StatusText();
  ASSERT_TRUE(server_.Start(&error)) << error;
  const int32_t attemptsAtRestart = cast.Attempts();
  ASSERT_TRUE(WaitFor([&] { return cast.State() == TBroadcastState::Live; }, 30)) << cast.StatusText();
  EXPECT_EQ(cast.Connections(), 2);
  // The retry pending at the restart (or, when the server was still starting
  // up, the one 4 s after it) is back on air.
  EXPECT_LE(cast.Attempts(), attemptsAtRestart + 2);
  const int64_t sent = cast.SentFrames();
  EXPECT_TRUE(WaitFor([&] { return cast.SentFrames() > sent + 44100; }, 30));
  EXPECT_TRUE(WaitFor([&] { return server_.MountField("/back.mp3", "listenurl") != ""; }, 30));
}

TEST_F(BroadcasterTest, WrongPasswordGivesOneClearErrorAndNoRetry) {
  TBroadcaster cast;
  std::string error;
  ASSERT_TRUE(cast.Start(SettingsFor(server_.Url("/pw.mp3", "not-the-password"), TBroadcastFormat::Mp3, 128), &error))
      << error;
  ASSERT_TRUE(WaitFor([&] { return cast.State() == TBroadcastState::Error; }, 30)) << cast.StatusText();
  EXPECT_NE(cast.ErrorText().find("refused the login"), std::string::npos) << cast.ErrorText();
  EXPECT_NE(cast.StatusText().find("error: "), std::string::npos);
  // With the connection thread ended, nothing can try again after this.
  cast.Stop();
  cast.Join();
  EXPECT_EQ(cast.Attempts(), 1);
  EXPECT_EQ(server_.LogCount("Admin request (/admin/!POKE)"), 1) << server_.ErrorLog();
  EXPECT_LE(server_.LogCount("attempted to login with invalid or missing password"), 2) << server_.ErrorLog();
}

// A server that takes the handshake and then never reads: the audio side
// keeps feeding without waiting, the oldest audio is dropped and counted, and
// every frame fed is accounted for as sent, dropped or still in the ring.
TEST(BroadcasterStall, ServerThatStopsReadingCostsDroppedAudioOnly) {
  test::TStallServer stall;
  TBroadcaster cast;
  std::string error;
  const std::string url = "icecast://source:pw@127.0.0.1:" + std::to_string(stall.Port()) + "/stall.mp3";
  ASSERT_TRUE(cast.Start(SettingsFor(url, TBroadcastFormat::Mp3, 320), &error)) << error;
  ASSERT_TRUE(WaitFor([&] { return cast.State() == TBroadcastState::Live; }, 30)) << cast.StatusText();
  TFeeder feeder(cast, 4.0);
  ASSERT_TRUE(WaitFor([&] { return cast.DroppedFrames() > 10 * 44100; }, 120))
      << "sent " << cast.SentFrames() << " dropped " << cast.DroppedFrames();
  EXPECT_EQ(cast.State(), TBroadcastState::Live);
  feeder.StopFeeding();
  // The thread's tick empties the ring.
  const int64_t fed = feeder.FedLive();
  EXPECT_TRUE(WaitFor([&] { return cast.SentFrames() + cast.DroppedFrames() >= fed; }, 20));
  EXPECT_LE(cast.SentFrames() + cast.DroppedFrames(), fed + 2 * 512);
  // No reconnection: the stalled connection stays the one.
  EXPECT_EQ(cast.Attempts(), 1);
  EXPECT_EQ(cast.Connections(), 1);
  EXPECT_GE(stall.Answered(), 1);
  cast.Stop();
  EXPECT_EQ(cast.State(), TBroadcastState::Off);
}

}  // namespace
}  // namespace zonda
