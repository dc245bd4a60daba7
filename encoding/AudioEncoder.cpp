#include "encoding/AudioEncoder.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "encoding/Encoders.h"

namespace zonda {

std::optional<TRecordFormat> RecordFormatOfPath(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "wav") return TRecordFormat::Wav;
  if (ext == "flac") return TRecordFormat::Flac;
  if (ext == "ogg" || ext == "oga") return TRecordFormat::Vorbis;
  if (ext == "opus") return TRecordFormat::Opus;
  if (ext == "mp3") return TRecordFormat::Mp3;
  return std::nullopt;
}

const char* RecordFormatExtension(TRecordFormat format) {
  switch (format) {
    case TRecordFormat::Wav: return "wav";
    case TRecordFormat::Flac: return "flac";
    case TRecordFormat::Vorbis: return "ogg";
    case TRecordFormat::Opus: return "opus";
    case TRecordFormat::Mp3: return "mp3";
  }
  return "wav";
}

int32_t EffectiveQuality(TRecordFormat format, int32_t quality) {
  switch (format) {
    case TRecordFormat::Wav: return 0;
    case TRecordFormat::Flac: return quality < 0 ? 5 : std::min(quality, 8);
    case TRecordFormat::Vorbis: return quality < 0 ? 6 : std::min(quality, 10);
    case TRecordFormat::Opus: return quality < 0 ? 160 : std::clamp(quality, 16, 510);
    case TRecordFormat::Mp3: return quality < 0 ? 320 : std::clamp(quality, 32, 320);
  }
  return 0;
}

std::string RecordTitle(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return std::string("Zonda mix ") + date;
}

std::unique_ptr<TAudioEncoder> MakeEncoder(TRecordFormat format) {
  switch (format) {
    case TRecordFormat::Wav: return encoding::MakeWavEncoder();
    case TRecordFormat::Flac: return encoding::MakeFlacEncoder();
    case TRecordFormat::Vorbis: return encoding::MakeVorbisEncoder();
    case TRecordFormat::Opus: return encoding::MakeOpusEncoder();
    case TRecordFormat::Mp3: return encoding::MakeMp3Encoder();
  }
  return encoding::MakeWavEncoder();
}

namespace encoding {

bool CheckPcmSettings(const TEncoderSettings& settings, std::string* error) {
  if (settings.sampleRate >= 8000 && settings.sampleRate <= 192000 && (settings.channels == 1 || settings.channels == 2))
    return true;
  if (error)
    *error = "unsupported audio: " + std::to_string(settings.sampleRate) + " Hz, " + std::to_string(settings.channels) +
             " channels";
  return false;
}

}  // namespace encoding
}  // namespace zonda
