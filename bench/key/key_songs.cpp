// key_songs: the generated key set through the key analyser, with the
// exact-key rate and the weighted score per part of the set, and the CPU
// time of the analysis per 6 minutes of music.
//   key_songs [--write DIR]   also writes every song as DIR/<name>.wav with a
//                             list DIR/truth.tsv (file, true key, part)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/KeyDetector.h"
#include "tests/support/KeySong.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

void WriteWav(const std::string& path, const std::vector<int16_t>& pcm) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(pcm.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(176400);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

struct Part {
  const char* name;
  bool drums;
  double cents;
  bool harmonicMinor;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  double seconds = 30.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) dir = argv[++i];
    else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
  }
  const Part parts[] = {{"plain", false, 0.0, false},
                        {"drums", true, 0.0, false},
                        {"drums+30c", true, 30.0, false},
                        {"plain-30c", false, -30.0, false},
                        {"harmonic-minor+drums", true, 0.0, true}};
  std::ofstream truth;
  if (!dir.empty()) truth.open(dir + "/truth.tsv");
  double cpu = 0.0, audio = 0.0, allScore = 0.0;
  int allExact = 0, allCount = 0;
  for (const Part& p : parts) {
    double score = 0.0;
    int exact = 0, count = 0;
    std::string misses;
    for (int key = 0; key < 24; ++key) {
      if (p.harmonicMinor && key < 12) continue;
      const auto pcm = zonda::test::KeySong({.key = key,
                                             .seconds = seconds,
                                             .bpm = 100.0 + 3.0 * key,
                                             .tuningCents = p.cents,
                                             .drums = p.drums,
                                             .harmonicMinor = p.harmonicMinor,
                                             .seed = static_cast<uint32_t>(key + 101)});
      const double before = CpuSeconds();
      zonda::TKeyAnalyser a(static_cast<int64_t>(pcm.size() / 2));
      a.Feed(pcm.data(), static_cast<int64_t>(pcm.size() / 2));
      const zonda::TMusicalKey k = a.Result();
      cpu += CpuSeconds() - before;
      audio += pcm.size() / 2 / 44100.0;
      score += zonda::KeyScore(k.Key, key);
      exact += k.Key == key;
      ++count;
      if (k.Key != key) misses += " " + zonda::KeyName(key) + "->" + (k.Key < 0 ? "none" : zonda::KeyName(k.Key));
      if (!dir.empty()) {
        const std::string name = std::string(p.name) + "_" + zonda::KeyName(key);
        WriteWav(dir + "/" + name + ".wav", pcm);
        truth << name << ".wav\t" << zonda::KeyName(key) << "\t" << p.name << "\n";
      }
    }
    std::printf("%-22s exact %2d/%2d  weighted %.3f %s\n", p.name, exact, count, score / count, misses.c_str());
    allScore += score;
    allExact += exact;
    allCount += count;
  }
  std::printf("%-22s exact %3d/%3d  weighted %.3f\n", "all", allExact, allCount, allScore / allCount);
  std::printf("cpu per 6 min of music: %.3f s\n", cpu / audio * 360.0);
  return 0;
}
