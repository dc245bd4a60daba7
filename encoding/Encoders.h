#pragma once
// The encoders behind MakeEncoder, one file each, and the pieces they share.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "encoding/AudioEncoder.h"

namespace zonda::encoding {

std::unique_ptr<TAudioEncoder> MakeWavEncoder();
std::unique_ptr<TAudioEncoder> MakeFlacEncoder();
std::unique_ptr<TAudioEncoder> MakeVorbisEncoder();
std::unique_ptr<TAudioEncoder> MakeOpusEncoder();
std::unique_ptr<TAudioEncoder> MakeMp3Encoder();

inline constexpr int32_t kWavHeaderBytes = 44;
// The largest file a RIFF header can describe.
inline constexpr int64_t kMaxWavFileBytes = 0xFFFFFFFFLL;

// The 44-byte 16-bit PCM header of a file of fileBytes bytes (sizes
// fileBytes - 8 and fileBytes - 44, limited to 32 bits).
std::array<uint8_t, kWavHeaderBytes> WavHeader(int64_t fileBytes, int32_t sampleRate, int32_t channels);

// Whether a sink can rewrite earlier bytes (a file, not a stream).
inline bool SinkCanSeek(TEncodedSink& sink) { return sink.WriteAt(0, nullptr, 0); }

// Checks the rate and channels every encoder accepts (8000-192000 Hz, one
// or two channels); false with a message otherwise.
bool CheckPcmSettings(const TEncoderSettings& settings, std::string* error);

}  // namespace zonda::encoding
