// zonda-analyse [--range LO-HI] [--key] [--json] FILE...
// zonda-analyse --per-chunk [--slow] FILE...   (--slow alone implies --per-chunk)
//
// Prints one line per file: the tempo of its beat grid to two decimals, the
// first beat in seconds, the confidence (0..1) and the file name, separated
// by tabs; 0.00 for a file without a pulse. The file is decoded as a deck
// decodes it (6-second chunks through the decoder front) and the whole track
// analysed. --range folds the tempo by octaves into LO..HI (70-140, 85-170,
// 100-200, ...). --json prints one JSON object per file instead, with the
// sections of a track whose tempo changes, its key ("key" as "Am", "F#",
// "Ebm" or "" for no key, "key_wheel" as "8A", "key_confidence" 0..1) and its
// tuning against A = 440 Hz ("tuning_cents"). --key adds the key's name and
// its confidence as two more columns after the file name, so the first four
// columns stay as they are.
//
// --per-chunk analyses with a real deck, chunk by chunk, as the beat display
// does, and prints the deck's detected BPM, its votes (chunks that voted for
// it) and the file name; --slow then uses the slow range (75..124 BPM)
// instead of the normal one (120..159). That deck files each track's tempo in
// the song settings file, as the program does.
//
// A file that cannot be opened prints zeros with its name and a line on
// stderr; the exit status is then 1 (2 for wrong usage).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/BeatGrid.h"
#include "analysis/FileGridAnalysis.h"
#include "analysis/KeyDetector.h"
#include "engine/SoundSource.h"
#include "engine/TrackAnalysis.h"

namespace {

constexpr double kRate = 44100.0;

const char kUsage[] =
    "usage: zonda-analyse [--range LO-HI] [--key] [--json] FILE...\n"
    "       zonda-analyse --per-chunk [--slow] FILE...\n";

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void PrintJson(const std::string& file, bool opened, const zonda::TBeatGrid& g, const zonda::TMusicalKey& k) {
  std::printf("{\"file\": %s, \"opened\": %s, \"bpm\": %.2f, \"first_beat\": %.4f, \"confidence\": %.2f, "
              "\"key\": %s, \"key_wheel\": %s, \"key_confidence\": %.2f, \"tuning_cents\": %.1f, "
              "\"constant\": %s, \"sections\": [",
              JsonString(file).c_str(), opened ? "true" : "false", g.BPM, g.FirstBeatFrame / kRate, g.Confidence,
              JsonString(zonda::KeyName(k.Key)).c_str(), JsonString(zonda::KeyWheelName(k.Key)).c_str(), k.Confidence,
              k.TuningCents, g.Constant ? "true" : "false");
  for (size_t i = 0; i < g.Sections.size(); ++i) {
    const zonda::TBeatSection& s = g.Sections[i];
    std::printf("%s{\"start\": %.4f, \"bpm\": %.2f, \"first_beat\": %.4f}", i ? ", " : "", s.StartFrame / kRate,
                s.BPM, s.FirstBeatFrame / kRate);
  }
  std::printf("]}\n");
}

int PerChunk(const std::vector<std::string>& files, bool slow) {
  int status = 0;
  auto deck = std::make_unique<zonda::TSoundSource>(true);
  for (const std::string& file : files) {
    const zonda::TTrackTempo t = zonda::AnalyseTrack(*deck, file, slow);
    if (!t.Opened) {
      std::fprintf(stderr, "zonda-analyse: cannot open %s\n", file.c_str());
      status = 1;
    } else if (t.Analysed < t.Chunks) {
      std::fprintf(stderr, "zonda-analyse: %s: %d of %d chunks analysed\n", file.c_str(), t.Analysed, t.Chunks);
    }
    std::printf("%d\t%d\t%s\n", t.BPM, t.Votes, file.c_str());
    std::fflush(stdout);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool slow = false, perChunk = false, json = false, key = false;
  zonda::TBpmRange range;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--slow") == 0) {
      slow = perChunk = true;
    } else if (std::strcmp(argv[i], "--per-chunk") == 0) {
      perChunk = true;
    } else if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--key") == 0) {
      key = true;
    } else if (std::strcmp(argv[i], "--range") == 0) {
      if (i + 1 >= argc || !zonda::ParseBpmRange(argv[i + 1], range)) {
        std::fprintf(stderr, "zonda-analyse: --range wants LO-HI with HI at least twice LO (such as 70-140), or auto\n");
        return 2;
      }
      ++i;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "%s\n"
          "Prints, for each FILE, the tempo of its beat grid (two decimals), the\n"
          "first beat in seconds, the confidence (0..1) and the file name,\n"
          "tab-separated; 0.00 when the track has no pulse. --range LO-HI folds\n"
          "the tempo by octaves into LO..HI (70-140, 85-170, 100-200); --json\n"
          "prints one JSON object per file, with the sections of a track whose\n"
          "tempo changes and the key.\n"
          "--key adds two columns after the file name: the musical key (\"Am\",\n"
          "\"F#\", \"Ebm\"; \"-\" for none) and its confidence (0..1).\n"
          "\n"
          "--per-chunk prints the detected BPM of the chunk analysis, its votes\n"
          "and the file name; --slow (which implies --per-chunk) analyses in\n"
          "75..124 BPM instead of 120..159. That tempo is filed in Zonda's song\n"
          "settings.\n"
          "\n"
          "Exit status 1 when a file cannot be opened, 2 for wrong usage.\n",
          kUsage);
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "zonda-analyse: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  if (perChunk) return PerChunk(files, slow);

  int status = 0;
  zonda::TFileGridJob job;
  job.SetAnalyseKey(key || json);
  for (const std::string& file : files) {
    zonda::TBeatGrid g;
    zonda::TMusicalKey k;
    // Always analysed afresh: the grid store is the program's, not this tool's.
    const bool opened = job.Open(file);
    if (opened) {
      while (!job.Done()) job.Step();
      g = zonda::FoldIntoRange(job.Result(), range);
      k = job.KeyResult();
    } else {
      std::fprintf(stderr, "zonda-analyse: cannot open %s\n", file.c_str());
      status = 1;
    }
    if (json) {
      PrintJson(file, opened, g, k);
    } else if (key) {
      std::printf("%.2f\t%.3f\t%.2f\t%s\t%s\t%.2f\n", g.BPM, g.FirstBeatFrame / kRate, g.Confidence, file.c_str(),
                  k.Key == zonda::kNoKey ? "-" : zonda::KeyName(k.Key).c_str(), k.Confidence);
    } else {
      std::printf("%.2f\t%.3f\t%.2f\t%s\n", g.BPM, g.FirstBeatFrame / kRate, g.Confidence, file.c_str());
    }
    std::fflush(stdout);
  }
  return status;
}
