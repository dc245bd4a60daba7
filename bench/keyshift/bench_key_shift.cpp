// Key shift figures, printed as tables:
//
//  1. Quality: a two-tone signal (1000 + 440 Hz) shifted -7, -2, -1, +1, +2
//     and +7 semitones at the track's tempo: the energy outside the shifted
//     tones (+-25 Hz), for the splice, Rubber Band R2 and R3 through the
//     deck's renderer, and in the same run the `rubberband --pitch` command
//     line (R2 and R3, offline and in real-time mode) on the same file.
//  2. Cost per deck of each engine at 256-frame blocks (thread CPU time over
//     audio time): shift +2 with key lock at +6 %, and with key lock off at
//     +6 % (the pitch follows the speed, the shift adds to it).
//
// Run from build/bench: ./bench/bench_key_shift
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/SoundSource.h"
#include "tests/support/Fft.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int32_t kBlock = 256;
const double kTones[] = {1000.0, 440.0};

std::vector<int16_t> TwoTone(double seconds) {
  const int64_t frames = static_cast<int64_t>(seconds * 44100);
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  for (int64_t k = 0; k < frames; ++k) {
    const double v = 0.3 * std::sin(2 * kPi * kTones[0] * k / 44100.0) + 0.3 * std::sin(2 * kPi * kTones[1] * k / 44100.0 + 1);
    pcm[2 * k] = pcm[2 * k + 1] = static_cast<int16_t>(std::lround(v * 32767));
  }
  return pcm;
}

// 16-bit PCM of a WAV file as interleaved stereo (mono duplicated).
std::vector<int16_t> ReadWav16(const std::string& file) {
  std::vector<uint8_t> b = test::ReadAll(file);
  std::vector<int16_t> pcm;
  uint16_t channels = 2;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (uint32_t(b[at + 7]) << 24);
    if (std::memcmp(&b[at], "fmt ", 4) == 0) channels = static_cast<uint16_t>(b[at + 10] | (b[at + 11] << 8));
    if (std::memcmp(&b[at], "data", 4) == 0) {
      const size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
      for (size_t k = 0; k + channels <= n; k += channels) {
        const auto v = static_cast<int16_t>(b[at + 8 + 2 * k] | (b[at + 9 + 2 * k] << 8));
        const auto w = channels > 1 ? static_cast<int16_t>(b[at + 10 + 2 * k] | (b[at + 11 + 2 * k] << 8)) : v;
        pcm.push_back(v);
        pcm.push_back(w);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return pcm;
}

int Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Energy outside +-25 Hz of the tones, against the whole, in dB (left channel,
// Hann-windowed 8192-frame spectra from `first` over `count` frames).
double OutsideTonesDb(const std::vector<int16_t>& pcm, size_t first, size_t count, double factor) {
  constexpr size_t kN = 8192;
  double tone = 0.0, total = 0.0;
  for (size_t start = first; start + kN <= first + count && 2 * (start + kN) <= pcm.size(); start += kN / 2) {
    std::vector<double> re(kN), im(kN, 0.0);
    for (size_t k = 0; k < kN; ++k) re[k] = pcm[2 * (start + k)] * (0.5 - 0.5 * std::cos(2 * kPi * k / kN));
    test::Fft(re, im);
    for (size_t b = 1; b < kN / 2; ++b) {
      const double e = re[b] * re[b] + im[b] * im[b];
      const double f = b * 44100.0 / kN;
      total += e;
      for (double t : kTones) {
        if (std::fabs(f - t * factor) <= 25.0) {
          tone += e;
          break;
        }
      }
    }
  }
  if (total <= 0.0) return 0.0;
  return 10.0 * std::log10(std::max((total - tone) / total, 1e-30));
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

std::unique_ptr<TSoundSource> LoadDeck(const std::string& file) {
  auto deck = std::make_unique<TSoundSource>(true);
  deck->Load(file);
  for (int i = 0; i < 20000; ++i) {
    const int32_t chunks = deck->ChunkCount.load();
    if (deck->LoadOk.load() && !deck->LoadPending.load() && chunks > 0 && deck->ChunksPresent() >= chunks) break;
    if (deck->LoadOk.load()) deck->WakeEvent.Signal();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return deck;
}

std::vector<int16_t> PlayShifted(TSoundSource& d, TKeyLockEngine engine, int shift, bool keyLock, double speed,
                                 double seconds, double* cpuShare = nullptr) {
  d.SetKeyLockEngine(engine);
  d.SetKeyLock(keyLock);
  d.SetKeyShift(shift);
  d.SongLoop.store(true);
  d.Position.store(1000.0);
  d.StartAtSpeed(speed);
  d.Playing.store(true);
  const int32_t frames = static_cast<int32_t>(seconds * 44100) / kBlock * kBlock;
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  const double before = ThreadCpuSeconds();
  for (int32_t done = 0; done < frames; done += kBlock)
    d.RenderBlock(out.data() + 2 * static_cast<size_t>(done), kBlock * 4);
  if (cpuShare) *cpuShare = (ThreadCpuSeconds() - before) / (frames / 44100.0);
  d.Playing.store(false);
  return out;
}

void Quality(test::TempDir& dir) {
  std::printf("\n== 1. Key shift quality: energy outside the shifted tones, dB (two tones 1000 + 440 Hz, "
              "tempo kept)\n");
  std::printf("%6s %9s %9s %9s %14s %14s %14s %14s\n", "shift", "splice", "R2 deck", "R3 deck", "rubberband -2",
              "rubberband -3", "rb -R -2", "rb -R -3");
  const std::string in = dir.file("two-tone.wav"), out = dir.file("out.wav"), out16 = dir.file("out16.wav");
  test::WriteDeckWav(in, TwoTone(12.0));
  auto deck = LoadDeck(in);
  const size_t first = 88200, count = static_cast<size_t>(5.5 * 44100);
  for (int shift : {-7, -2, -1, 1, 2, 7}) {
    const double factor = std::exp2(shift / 12.0);
    std::printf("%+6d", shift);
    for (TKeyLockEngine e : {TKeyLockEngine::Splice, TKeyLockEngine::RubberBandR2, TKeyLockEngine::RubberBand})
      std::printf(" %9.1f", OutsideTonesDb(PlayShifted(*deck, e, shift, true, 1.0, 8.0), first, count, factor));
    for (const char* engine : {"-2 ", "-3 ", "-R -2 ", "-R -3 "}) {
      std::remove(out16.c_str());
      Sh("rubberband -q " + std::string(engine) + "--pitch " + std::to_string(shift) + " '" + in + "' '" + out + "'");
      Sh("sox '" + out + "' -b 16 -e signed-integer '" + out16 + "'");
      const auto pcm = ReadWav16(out16);
      if (pcm.size() / 2 < first + count)
        std::printf(" %14s", "n/a");
      else
        std::printf(" %14.1f", OutsideTonesDb(pcm, first, count, factor));
    }
    std::printf("\n");
  }
}

void Cost(test::TempDir& dir) {
  std::printf("\n== 2. Cost per deck at 256-frame blocks, shift +2 (30 s, thread CPU / audio time)\n");
  const std::string in = dir.file("cost.wav");
  test::WriteDeckWav(in, TwoTone(40.0));
  auto deck = LoadDeck(in);
  std::printf("%-16s %22s %22s %22s\n", "engine", "key lock, pitch +6 %", "key lock off, +6 %", "no shift, key lock +6 %");
  for (TKeyLockEngine e : {TKeyLockEngine::Splice, TKeyLockEngine::RubberBandR2, TKeyLockEngine::RubberBand}) {
    double locked = 0.0, unlocked = 0.0, plain = 0.0;
    PlayShifted(*deck, e, 2, true, 1.06, 30.0, &locked);
    PlayShifted(*deck, e, 2, false, 1.06, 30.0, &unlocked);
    PlayShifted(*deck, e, 0, true, 1.06, 30.0, &plain);
    std::printf("%-16s %21.2f%% %21.2f%% %21.2f%%\n",
                e == TKeyLockEngine::Splice ? "splice" : (e == TKeyLockEngine::RubberBand ? "Rubber Band R3" : "Rubber Band R2"),
                100.0 * locked, 100.0 * unlocked, 100.0 * plain);
  }
}

}  // namespace
}  // namespace zonda

int main() {
  zonda::test::TempDir dir;
  std::printf("Key shift through the deck's renderer; `rubberband` %s\n",
              std::system("rubberband --version >/dev/null 2>&1") == 0 ? "found" : "NOT FOUND (its columns are n/a)");
  zonda::Quality(dir);
  zonda::Cost(dir);
  return 0;
}
