// bench_beatgrid [SECONDS] [RUNS]
//
// Generates a drum track (127.3 BPM, kick, snare, hats and noise; 360 s by
// default), then measures, in the same run, the CPU seconds (user + system)
// of:
//   - the beat grid: TBeatGridAnalyser fed the PCM in deck chunks, then
//     Result() (in this process; the best of RUNS, default 3);
//   - `aubio tempo FILE` (aubio-tools);
//   - `sox FILE -t raw -r 44100 -e float -c 1 - | bpm -m 60 -x 200`
//     (bpm-tools; sox's share included, as bpm needs raw floats);
// with the tempo each reports and the ratios. A peer that is not installed
// is reported as missing. Build it Release: cmake -DCMAKE_BUILD_TYPE=Release
// -DZONDA_BENCH=ON, target bench_beatgrid.
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/BeatGrid.h"
#include "tests/support/BeatTrack.h"
#include "tests/support/TestFiles.h"

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Runs `command` through the shell; its CPU seconds and the last number it printed.
std::pair<double, double> RunPeer(const std::string& command) {
  const double before = ChildrenCpu();
  FILE* p = popen(command.c_str(), "r");
  double last = 0.0;
  if (p) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      double v = 0.0;
      if (std::sscanf(line, "%lf", &v) == 1) last = v;
    }
    pclose(p);
  }
  return {ChildrenCpu() - before, last};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 360.0;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const double bpm = 127.3;
  const auto pcm = zonda::test::KickTrack({.seconds = seconds, .bpm = bpm, .firstBeatFrame = 800, .hatAmplitude = 0.15,
                                           .noiseAmplitude = 0.05, .snareAmplitude = 0.3});
  const auto frames = static_cast<int64_t>(pcm.size() / 2);
  const std::string file = (std::filesystem::temp_directory_path() / "bench_beatgrid.wav").string();
  zonda::test::WriteDeckWav(file, pcm);

  double best = 1e300;
  zonda::TBeatGrid grid;
  for (int r = 0; r < runs; ++r) {
    const double start = SelfCpu();
    zonda::TBeatGridAnalyser a(frames);
    for (int64_t f = 0; f < frames; f += 264600) a.Feed(pcm.data() + 2 * f, std::min<int64_t>(264600, frames - f));
    grid = a.Result();
    best = std::min(best, SelfCpu() - start);
  }
  std::printf("track: %.0f s at %.2f BPM, first beat %.4f s\n", seconds, bpm, 800 / 44100.0);
  std::printf("  beat grid     %6.3f s CPU   tempo %.2f   first beat %.4f s   confidence %.2f\n", best, grid.BPM,
              grid.FirstBeatFrame / 44100.0, grid.Confidence);
  const std::string q = "'" + file + "'";
  if (Have("aubio")) {
    const auto [cpu, tempo] = RunPeer("aubio tempo " + q + " 2>/dev/null | awk '/bpm/ { v = $1 } END { print v + 0 }'");
    std::printf("  aubio tempo   %6.3f s CPU   tempo %.2f   ratio grid/aubio %.3f\n", cpu, tempo, best / cpu);
  } else {
    std::printf("  aubio tempo   missing (apt install aubio-tools)\n");
  }
  if (Have("bpm") && Have("sox")) {
    const auto [cpu, tempo] =
        RunPeer("sox " + q + " -t raw -r 44100 -e float -c 1 - 2>/dev/null | bpm -m 60 -x 200 2>/dev/null");
    std::printf("  bpm (sox|bpm) %6.3f s CPU   tempo %.2f   ratio grid/bpm %.3f\n", cpu, tempo, best / cpu);
  } else {
    std::printf("  bpm           missing (apt install bpm-tools sox)\n");
  }
  std::filesystem::remove(file);
  return 0;
}
