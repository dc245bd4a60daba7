#pragma once
// TAudioEncoder: turns the master's 16-bit stereo PCM into a compressed
// stream (FLAC, Ogg Vorbis, Opus in Ogg, MP3) or a WAV file's bytes, handing
// each piece to a TEncodedSink as soon as it is made. The recorder's sink is
// a file; the broadcast's is the network connection.
//
//   auto enc = MakeEncoder(TRecordFormat::Flac);
//   if (!enc->Start(settings, sink, &error)) ... show error
//   enc->Encode(pcm, frames);   // as often as audio comes; never on the audio thread
//   enc->Finish();              // trailer; a seekable sink may get its header rewritten
//
// Pieces are emitted whole (FLAC frames, Ogg pages, MP3 frames), so a file cut
// short by a crash plays up to the last piece written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zonda {

enum class TRecordFormat { Wav, Flac, Vorbis, Opus, Mp3 };

// From a file name's extension (".wav", ".flac", ".ogg", ".opus", ".mp3",
// any case); nullopt for anything else.
std::optional<TRecordFormat> RecordFormatOfPath(const std::string& path);
// "wav", "flac", "ogg", "opus", "mp3".
const char* RecordFormatExtension(TRecordFormat format);

struct TEncoderSettings {
  int32_t sampleRate = 44100;
  int32_t channels = 2;
  // FLAC: compression level 0-8. Vorbis: quality 0-10. Opus: bit rate
  // 16-510 kbit/s. MP3: bit rate 32-320 kbit/s (constant). Out of range:
  // clamped. WAV has none.
  int32_t quality = -1;  // -1: the format's default (FLAC 5, Vorbis 6, Opus 160, MP3 320)
  std::string title;     // tags; empty: none
  std::string artist;
};

class TEncodedSink {
 public:
  virtual ~TEncodedSink() = default;
  // False when the bytes could not be taken (disk full, connection lost).
  virtual bool Write(const uint8_t* data, size_t bytes) = 0;
  // Rewrites bytes at an offset from the start; false when the sink cannot
  // seek (a stream), in which case the encoder leaves its header as written.
  // Encoders ask once with zero bytes at offset 0 whether the sink can seek.
  virtual bool WriteAt(int64_t /*offset*/, const uint8_t* /*data*/, size_t /*bytes*/) { return false; }
};

class TAudioEncoder {
 public:
  virtual ~TAudioEncoder() = default;
  virtual bool Start(const TEncoderSettings& settings, TEncodedSink& sink, std::string* error) = 0;
  // Interleaved 16-bit frames. False after a sink or encoder failure.
  virtual bool Encode(const int16_t* interleaved, int32_t frames) = 0;
  virtual bool Finish() = 0;
};

std::unique_ptr<TAudioEncoder> MakeEncoder(TRecordFormat format);

// The quality a format uses for -1, and the clamped value of any other.
int32_t EffectiveQuality(TRecordFormat format, int32_t quality);
// The recording's title tag: "Zonda mix 2026-12-13" (local date of when).
std::string RecordTitle(int64_t unixSeconds);

}  // namespace zonda
