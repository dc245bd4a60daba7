// WAV: a 44-byte header, then the PCM as it comes. On a seekable sink the
// header's sizes are rewritten after every Encode, so a file cut short stays
// valid up to the last piece; past 4 GB the audio is dropped.
#include <cstring>

#include "encoding/Encoders.h"

namespace zonda::encoding {
namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

class TWavEncoder final : public TAudioEncoder {
 public:
  bool Start(const TEncoderSettings& settings, TEncodedSink& sink, std::string* error) override {
    if (!CheckPcmSettings(settings, error)) return false;
    settings_ = settings;
    sink_ = &sink;
    seekable_ = SinkCanSeek(sink);
    // A stream's header carries the largest sizes: the length is unknown.
    const auto header = WavHeader(seekable_ ? kWavHeaderBytes : kMaxWavFileBytes, settings.sampleRate, settings.channels);
    ok_ = sink.Write(header.data(), header.size());
    if (!ok_ && error) *error = "cannot write the WAV header";
    dataBytes_ = 0;
    return ok_;
  }

  bool Encode(const int16_t* interleaved, int32_t frames) override {
    if (!ok_ || !sink_) return false;
    if (frames <= 0) return true;
    const int64_t frameBytes = 2 * settings_.channels;
    int64_t bytes = frames * frameBytes;
    const int64_t room = kMaxWavFileBytes - kWavHeaderBytes - dataBytes_;
    if (bytes > room) bytes = room - room % frameBytes;
    if (bytes <= 0) return true;
    if (!sink_->Write(reinterpret_cast<const uint8_t*>(interleaved), static_cast<size_t>(bytes))) return ok_ = false;
    dataBytes_ += bytes;
    if (seekable_) RewriteHeader();
    return true;
  }

  bool Finish() override {
    if (!sink_) return false;
    if (seekable_) RewriteHeader();
    sink_ = nullptr;
    return ok_;
  }

 private:
  void RewriteHeader() {
    const auto header = WavHeader(kWavHeaderBytes + dataBytes_, settings_.sampleRate, settings_.channels);
    sink_->WriteAt(0, header.data(), header.size());
  }

  TEncoderSettings settings_;
  TEncodedSink* sink_ = nullptr;
  bool seekable_ = false;
  bool ok_ = false;
  int64_t dataBytes_ = 0;
};

}  // namespace

std::array<uint8_t, kWavHeaderBytes> WavHeader(int64_t fileBytes, int32_t sampleRate, int32_t channels) {
  if (fileBytes < kWavHeaderBytes) fileBytes = kWavHeaderBytes;
  if (fileBytes > kMaxWavFileBytes) fileBytes = kMaxWavFileBytes;
  std::array<uint8_t, kWavHeaderBytes> h{};
  uint8_t* p = h.data();
  std::memcpy(p, "RIFF", 4);
  Put32(p + 4, static_cast<uint32_t>(fileBytes - 8));
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  Put32(p + 16, 16);
  Put16(p + 20, 1);  // PCM
  Put16(p + 22, static_cast<uint16_t>(channels));
  Put32(p + 24, static_cast<uint32_t>(sampleRate));
  Put32(p + 28, static_cast<uint32_t>(sampleRate * channels * 2));
  Put16(p + 32, static_cast<uint16_t>(channels * 2));
  Put16(p + 34, 16);
  std::memcpy(p + 36, "data", 4);
  Put32(p + 40, static_cast<uint32_t>(fileBytes - kWavHeaderBytes));
  return h;
}

std::unique_ptr<TAudioEncoder> MakeWavEncoder() { return std::make_unique<TWavEncoder>(); }

}  // namespace zonda::encoding
