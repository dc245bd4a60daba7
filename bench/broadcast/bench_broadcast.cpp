// The live broadcast through a local Icecast 2 server (icecast2 on
// 127.0.0.1): for each format at 128 kbit/s, the latency from the master to a
// listener, and the memory the broadcast holds. A thread feeds the
// broadcaster in real time as the mixer would (silence, then a 1 kHz burst);
// ffmpeg listens on the mount and decodes to standard output, and the burst's
// first loud frame there gives the time from the feed to the listener
// (encoder look-ahead, libshout, the server, ffmpeg's probing and decoding).
// The median of five bursts counts. Memory: the ring and scratch the
// broadcaster allocates (libshout's queue is bounded by 2 s of stream on top).
// Back on air: the server killed mid-stream for OUTAGE seconds (12, long
// enough for the retry wait to reach its cap) and started again; the time
// from the restarted server taking connections to the broadcast being live.
//
// Run from build/bench: ./bench/bench_broadcast
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "broadcast/Broadcaster.h"
#include "tests/support/IcecastServer.h"

namespace zonda {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kBlock = 256;

struct TFormatCase {
  TBroadcastFormat format;
  const char* mount;
  const char* demuxer;
};

int BackOnAir(test::TIcecastServer& server) {
  std::string error;
  TBroadcaster cast;
  std::optional<TBroadcastSettings> s = ParseBroadcastUrl(server.Url("/back.mp3"), &error);
  if (!s || !cast.Start(*s, &error)) return 1;
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::vector<int16_t> block(kBlock * 2, 0);
    auto next = Clock::now();
    while (!stop) {
      cast.Feed(block.data(), kBlock * 4);
      next += std::chrono::microseconds(kBlock * 1000000LL / kRate);
      std::this_thread::sleep_until(next);
    }
  });
  const char* env = std::getenv("OUTAGE");
  const int outage = env != nullptr ? std::max(1, std::atoi(env)) : 12;
  while (cast.State() != TBroadcastState::Live) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server.Kill();
  std::this_thread::sleep_for(std::chrono::seconds(outage));
  const int32_t waitAtRestart = cast.RetryDelaySeconds();
  if (!server.Start(&error)) {
    std::fprintf(stderr, "bench_broadcast: %s\n", error.c_str());
    stop = true;
    feeder.join();
    return 1;
  }
  const auto restarted = Clock::now();
  while (cast.State() != TBroadcastState::Live) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double seconds = std::chrono::duration<double>(Clock::now() - restarted).count();
  stop = true;
  feeder.join();
  cast.Stop();
  cast.Join();
  std::printf("back on air: %.2f s after the server's restart (outage %d s, retry wait then %d s, %d attempts)\n",
              seconds, outage, waitAtRestart, cast.Attempts());
  return 0;
}

int Main() {
  test::TIcecastServer server;
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "bench_broadcast: %s\n", error.c_str());
    return 1;
  }
  std::printf("format  latency master->listener (median of 5, ms)  ring+scratch (bytes)\n");
  for (const TFormatCase c : {TFormatCase{TBroadcastFormat::Mp3, "/bench.mp3", "mp3"},
                              TFormatCase{TBroadcastFormat::Vorbis, "/bench.ogg", "ogg"},
                              TFormatCase{TBroadcastFormat::Opus, "/bench.opus", "ogg"}}) {
    TBroadcaster cast;
    std::optional<TBroadcastSettings> s = ParseBroadcastUrl(server.Url(c.mount), &error);
    s->format = c.format;
    s->bitrateKbps = 128;
    if (!cast.Start(*s, &error)) return 1;
    while (cast.State() != TBroadcastState::Live) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // The feeder: real time, silence, a 0.3 s burst every 3 s; the burst's start times.
    std::atomic<bool> stop{false};
    std::vector<Clock::time_point> bursts;
    std::atomic<int> burstCount{0};
    bursts.reserve(64);
    std::thread feeder([&] {
      std::vector<int16_t> block(kBlock * 2);
      int64_t n = 0;
      auto next = Clock::now();
      while (!stop) {
        const int64_t inCycle = n % (3 * kRate);
        const bool loud = n >= 2 * kRate && inCycle < kRate * 3 / 10;
        if (loud && inCycle < kBlock) {
          bursts.push_back(Clock::now());
          burstCount = int(bursts.size());
        }
        for (int i = 0; i < kBlock; ++i) {
          const int16_t v = loud ? int16_t(16000 * std::sin(2 * M_PI * 1000.0 * double(n + i) / kRate)) : int16_t(0);
          block[size_t(2 * i)] = block[size_t(2 * i + 1)] = v;
        }
        cast.Feed(block.data(), kBlock * 4);
        n += kBlock;
        next += std::chrono::microseconds(kBlock * 1000000LL / kRate);
        std::this_thread::sleep_until(next);
      }
    });
    const std::string cmd = std::string("ffmpeg -nostdin -loglevel error -fflags nobuffer -probesize 4096 -analyzeduration 0 -f ") +
                            c.demuxer + " -i http://127.0.0.1:" + std::to_string(server.Port()) + c.mount +
                            " -f s16le -ac 1 -ar 44100 - 2>/dev/null";
    FILE* listener = popen(cmd.c_str(), "r");
    std::vector<double> latencies;
    int16_t pcm[512];
    bool inBurst = false;
    int seen = 0;
    while (latencies.size() < 5 && listener != nullptr) {
      const size_t got = std::fread(pcm, 2, 512, listener);
      if (got == 0) break;
      const auto now = Clock::now();
      int peak = 0;
      for (size_t i = 0; i < got; ++i) peak = std::max(peak, std::abs(int(pcm[i])));
      if (peak > 8000 && !inBurst) {
        inBurst = true;
        // The burst heard now is the latest one fed before now.
        const int count = burstCount.load();
        if (count > seen) {
          seen = count;
          latencies.push_back(std::chrono::duration<double, std::milli>(now - bursts[size_t(count - 1)]).count());
        }
      } else if (peak < 1000) {
        inBurst = false;
      }
    }
    stop = true;
    feeder.join();
    cast.Stop();
    cast.Join();
    if (listener != nullptr) pclose(listener);
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? -1.0 : latencies[latencies.size() / 2];
    std::printf("%-6s  %8.0f  (%zu bursts: %.0f..%.0f)  %lld\n", BroadcastFormatName(c.format), median,
                latencies.size(), latencies.empty() ? 0.0 : latencies.front(),
                latencies.empty() ? 0.0 : latencies.back(), static_cast<long long>(cast.MemoryBytes()));
    std::fflush(stdout);
  }
  return BackOnAir(server);
}

}  // namespace
}  // namespace zonda

int main() { return zonda::Main(); }
