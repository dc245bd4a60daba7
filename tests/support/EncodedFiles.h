#pragma once
// Reading back what the encoders wrote with independent tools: flac, oggdec,
// opusdec, mpg123 decode a recording to WAV, mutagen reads its tags.
//
//   auto pcm = test::DecodeRecording(file, TRecordFormat::Mp3);   // nullopt: the tool failed
//   EXPECT_EQ(test::ReadTags(file), "Zonda mix 2026-12-13|DJ Test");
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "encoding/AudioEncoder.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {

// The reference decoder each format is checked with.
inline const char* DecoderTool(TRecordFormat format) {
  switch (format) {
    case TRecordFormat::Wav: return "sox";
    case TRecordFormat::Flac: return "flac";
    case TRecordFormat::Vorbis: return "oggdec";
    case TRecordFormat::Opus: return "opusdec";
    case TRecordFormat::Mp3: return "mpg123";
  }
  return "sox";
}

// The 16-bit samples of a WAV file's data chunk (a size past the file's end,
// as streams and cut files have, reads to the end).
inline std::vector<int16_t> WavSamples(const std::vector<uint8_t>& file) {
  std::vector<int16_t> out;
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0) return out;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint32_t size = file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) | (uint32_t(file[at + 7]) << 24);
    if (std::memcmp(file.data() + at, "data", 4) == 0) {
      size_t bytes = file.size() - (at + 8);
      if (size < bytes) bytes = size;
      out.resize(bytes / 2);
      std::memcpy(out.data(), file.data() + at + 8, out.size() * 2);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

// Decodes a recording to 44100 Hz interleaved stereo with the format's
// reference tool; nullopt when the tool failed. Damage at the end of a file
// cut short is passed over (flac -F), as players do.
inline std::optional<std::vector<int16_t>> DecodeRecording(const std::string& file, TRecordFormat format) {
  const std::string out = file + ".decoded.wav";
  const std::string q = "'" + file + "'";
  const std::string o = "'" + out + "'";
  std::string command;
  switch (format) {
    case TRecordFormat::Wav: command = "sox --ignore-length " + q + " -t wav " + o; break;
    case TRecordFormat::Flac: command = "flac -d -s -f -F -o " + o + " " + q; break;
    case TRecordFormat::Vorbis: command = "oggdec -Q -o " + o + " " + q; break;
    case TRecordFormat::Opus: command = "opusdec --quiet --rate 44100 " + q + " " + o; break;
    case TRecordFormat::Mp3: command = "mpg123 -q -w " + o + " " + q; break;
  }
  if (Run(command + " 2>/dev/null") != 0 && format != TRecordFormat::Flac) return std::nullopt;
  auto samples = WavSamples(ReadAll(out));
  std::remove(out.c_str());
  if (samples.empty() && format == TRecordFormat::Flac) return std::nullopt;
  return samples;
}

// RMS of interleaved samples in dB full scale (from..to frames; to < 0: the end).
inline double RmsDbfs(const std::vector<int16_t>& pcm, int64_t fromFrame = 0, int64_t toFrame = -1) {
  const int64_t frames = static_cast<int64_t>(pcm.size() / 2);
  if (toFrame < 0 || toFrame > frames) toFrame = frames;
  double sum = 0;
  int64_t n = 0;
  for (int64_t i = 2 * fromFrame; i < 2 * toFrame; ++i, ++n) sum += double(pcm[size_t(i)]) * pcm[size_t(i)];
  return n ? 10 * std::log10(sum / double(n) / (32768.0 * 32768.0) + 1e-20) : -200;
}

// Debian's python3, where python3-mutagen is installed, ahead of any other on PATH.
inline std::string MutagenPython() {
  return std::ifstream("/usr/bin/python3").good() ? "/usr/bin/python3" : "python3";
}
inline bool HaveMutagen() { return Run(MutagenPython() + " -c 'import mutagen' 2>/dev/null") == 0; }

// "TITLE|ARTIST" as mutagen reads them (empty fields when absent).
inline std::string ReadTags(const std::string& file) {
  const std::string out = file + ".tags.txt";
  Run(MutagenPython() + " -c \"import sys, mutagen; f = mutagen.File(sys.argv[1], easy=True); "
      "print((f.get('title') or [''])[0] + '|' + (f.get('artist') or [''])[0])\" '" +
      file + "' > '" + out + "' 2>/dev/null");
  const auto bytes = ReadAll(out);
  std::remove(out.c_str());
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace zonda::test
