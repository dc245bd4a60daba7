#pragma once
// A BIN/CUE disc image of audio tracks, written from deck PCM, for the CD
// tests: "<folder>/<name>.cue" and its ".bin", every track padded to whole
// 2352-byte sectors as rippers do.
//
//   auto cue = test::WriteCDImage(dir.file("disc"), {SineStereo(44100, 440, 440), SineStereo(88200, 880, 880)});
//   // cue + "/Track02.cda" is the second track
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zonda::test {

// Writes base + ".cue" and base + ".bin"; returns the ".cue" path.
inline std::string WriteCDImage(const std::string& base, const std::vector<std::vector<int16_t>>& tracks) {
  constexpr size_t kSector = 2352;
  std::vector<uint8_t> bin;
  const std::string binName = std::filesystem::path(base + ".bin").filename().string();
  std::string cue = "FILE \"" + binName + "\" BINARY\n";
  for (size_t t = 0; t < tracks.size(); ++t) {
    const size_t sector = bin.size() / kSector;
    char line[128];
    std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n    INDEX 01 %02zu:%02zu:%02zu\n", t + 1, sector / 4500,
                  (sector / 75) % 60, sector % 75);
    cue += line;
    for (int16_t s : tracks[t]) {
      bin.push_back(static_cast<uint8_t>(s & 0xFF));
      bin.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    bin.resize((bin.size() + kSector - 1) / kSector * kSector, 0);
  }
  std::ofstream(base + ".cue") << cue;
  std::ofstream(base + ".bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
  return base + ".cue";
}

}  // namespace zonda::test
