// Encoding cost of the recorder's encoders, printed as a table: for each
// format the CPU time our encoder takes for 60 s of a generated mix (written
// to a file in 0.1 s pieces, as the recorder drains), and in the same run the
// command line encoder at the same settings on the same audio as a WAV file
// (flac -5, oggenc -q 6, opusenc --bitrate 160, lame -b 320 -q 2; its CPU
// time from the child's rusage). The ratio is ours over the command line's;
// "share" is our CPU time over the audio's duration: the part of one core the
// format takes while recording in real time. The best of three runs counts.
//
// Run from build/bench: ./bench/bench_encoding
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "encoding/AudioEncoder.h"
#include "encoding/FileSink.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kRuns = 3;

// A mix-like signal: a kick every half second, a bass line, chords and hiss.
std::vector<int16_t> Mix() {
  std::vector<int16_t> pcm(size_t(kSeconds) * kRate * 2);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 1);
  double lpL = 0, lpR = 0;
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const double t = double(i) / kRate;
    const double beat = std::fmod(t, 0.5);
    const double kick = 0.5 * std::exp(-beat * 18) * std::sin(2 * M_PI * (50 + 80 * std::exp(-beat * 30)) * beat);
    const double bassHz = (int(t / 2) % 2) ? 55.0 : 73.4;
    const double bass = 0.15 * std::sin(2 * M_PI * bassHz * t);
    const double chord = 0.06 * (std::sin(2 * M_PI * 440 * t) + std::sin(2 * M_PI * 554.4 * t + 1) +
                                 std::sin(2 * M_PI * 659.3 * t + 2));
    lpL = 0.7 * lpL + 0.3 * noise(random);
    lpR = 0.7 * lpR + 0.3 * noise(random);
    const double hat = (std::fmod(t + 0.25, 0.5) < 0.04 ? 0.08 : 0.01);
    pcm[2 * i] = int16_t(std::lround(std::clamp(kick + bass + chord + hat * lpL, -1.0, 1.0) * 32000));
    pcm[2 * i + 1] = int16_t(std::lround(std::clamp(kick + bass + 0.8 * chord + hat * lpR, -1.0, 1.0) * 32000));
  }
  return pcm;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Our encoder's CPU time for the whole mix, in 0.1 s pieces to a file; -1 on failure.
double Ours(TRecordFormat format, const std::vector<int16_t>& pcm, const std::string& out, int64_t* bytes) {
  TFileSink sink;
  std::string error;
  auto encoder = MakeEncoder(format);
  const double start = ThreadCpuSeconds();
  if (!sink.Open(out, &error) || !encoder->Start(TEncoderSettings{}, sink, &error)) {
    std::fprintf(stderr, "%s: %s\n", RecordFormatExtension(format), error.c_str());
    return -1;
  }
  const int32_t piece = kRate / 10;
  for (size_t at = 0; at < pcm.size() / 2; at += piece) {
    if (!encoder->Encode(pcm.data() + 2 * at, piece) || !sink.Flush()) return -1;
  }
  if (!encoder->Finish() || !sink.Close()) return -1;
  *bytes = sink.Size();
  return ThreadCpuSeconds() - start;
}

// The command line's CPU time (user + system of the child); -1 on failure.
double Peer(const std::string& command) {
  const double before = ChildrenCpuSeconds();
  if (test::Run(command + " 2>/dev/null") != 0) return -1;
  return ChildrenCpuSeconds() - before;
}

int Main() {
  test::TempDir dir;
  const auto pcm = Mix();
  const std::string wav = dir.file("mix.wav");
  test::WriteDeckWav(wav, pcm);
  struct Row {
    TRecordFormat format;
    const char* name;
    std::string peer;
  };
  const std::string in = "'" + wav + "'";
  const Row rows[] = {
      {TRecordFormat::Wav, "WAV", ""},
      {TRecordFormat::Flac, "FLAC level 5", "flac -5 -s -f -o '" + dir.file("peer.flac") + "' " + in},
      {TRecordFormat::Vorbis, "Ogg Vorbis q6", "oggenc -Q -q 6 -o '" + dir.file("peer.ogg") + "' " + in},
      {TRecordFormat::Opus, "Opus 160 kbit/s", "opusenc --quiet --bitrate 160 " + in + " '" + dir.file("peer.opus") + "'"},
      {TRecordFormat::Mp3, "MP3 320 kbit/s", "lame --silent --cbr -b 320 -q 2 " + in + " '" + dir.file("peer.mp3") + "'"},
  };
  std::printf("%d s of a generated mix, 44.1 kHz stereo; CPU seconds, best of %d\n\n", kSeconds, kRuns);
  std::printf("%-16s %10s %10s %8s %10s %10s\n", "format", "Zonda", "command", "ratio", "share", "file MB");
  double total = 0;
  for (const Row& r : rows) {
    double ours = 1e9, peer = 1e9;
    int64_t bytes = 0;
    for (int k = 0; k < kRuns; ++k) {
      const double o = Ours(r.format, pcm, dir.file(std::string("ours.") + RecordFormatExtension(r.format)), &bytes);
      if (o < 0) return 1;
      ours = std::min(ours, o);
      if (!r.peer.empty()) {
        const double p = Peer(r.peer);
        if (p < 0) {
          std::fprintf(stderr, "failed: %s\n", r.peer.c_str());
          return 1;
        }
        peer = std::min(peer, p);
      }
    }
    total += ours;
    const double share = 100.0 * ours / kSeconds;
    if (r.peer.empty())
      std::printf("%-16s %10.3f %10s %8s %9.2f%% %10.1f\n", r.name, ours, "-", "-", share, double(bytes) / 1e6);
    else
      std::printf("%-16s %10.3f %10.3f %7.2fx %9.2f%% %10.1f\n", r.name, ours, peer, ours / peer, share,
                  double(bytes) / 1e6);
  }
  std::printf("\nall five formats at once: %.2f%% of one core in real time\n", 100.0 * total / kSeconds);
  return 0;
}

}  // namespace
}  // namespace zonda

int main() { return zonda::Main(); }
