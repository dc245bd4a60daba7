// Opus in Ogg through libopusenc (which resamples to Opus's 48 kHz). The
// headers are written at Start; audio pages leave as soon as half a second
// of audio is in them (the muxing delay), and the encoder looks ahead only a
// fifth of a second, so a file cut short loses under a second.
#include <opus/opusenc.h>

#include "encoding/Encoders.h"

namespace zonda::encoding {
namespace {

constexpr int kMuxingDelay48k = 24000;  // half a second at 48 kHz
// libopusenc holds up to this much audio back to choose its frame sizes (2 s
// by default); a fifth of a second keeps a cut file close to the cut.
constexpr int kDecisionDelay48k = 9600;

class TOpusEncoder final : public TAudioEncoder {
 public:
  ~TOpusEncoder() override { Release(); }

  bool Start(const TEncoderSettings& settings, TEncodedSink& sink, std::string* error) override {
    if (!CheckPcmSettings(settings, error)) return false;
    Release();
    sink_ = &sink;
    failed_ = false;
    comments_ = ope_comments_create();
    if (!comments_) return Fail(error, "cannot create the Opus tags");
    if (!settings.title.empty()) ope_comments_add(comments_, "TITLE", settings.title.c_str());
    if (!settings.artist.empty()) ope_comments_add(comments_, "ARTIST", settings.artist.c_str());
    static const OpusEncCallbacks callbacks = {&TOpusEncoder::WriteCallback, &TOpusEncoder::CloseCallback};
    int code = 0;
    encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments_, settings.sampleRate, settings.channels, 0, &code);
    if (!encoder_) return Fail(error, std::string("Opus encoder: ") + ope_strerror(code));
    const int32_t kbps = EffectiveQuality(TRecordFormat::Opus, settings.quality);
    ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(kbps * 1000));
    ope_encoder_ctl(encoder_, OPE_SET_DECISION_DELAY(kDecisionDelay48k));
    ope_encoder_ctl(encoder_, OPE_SET_MUXING_DELAY(kMuxingDelay48k));
    if (ope_encoder_flush_header(encoder_) != OPE_OK || failed_) return Fail(error, "cannot write the Opus headers");
    return true;
  }

  bool Encode(const int16_t* interleaved, int32_t frames) override {
    if (!encoder_ || failed_) return false;
    if (frames <= 0) return true;
    return ope_encoder_write(encoder_, interleaved, frames) == OPE_OK && !failed_;
  }

  bool Finish() override {
    if (!encoder_) return false;
    const bool ok = ope_encoder_drain(encoder_) == OPE_OK && !failed_;
    Release();
    return ok;
  }

 private:
  bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    Release();
    return false;
  }

  void Release() {
    if (encoder_) ope_encoder_destroy(encoder_);
    encoder_ = nullptr;
    if (comments_) ope_comments_destroy(comments_);
    comments_ = nullptr;
  }

  // libopusenc's convention: 0 for success.
  static int WriteCallback(void* user, const unsigned char* data, opus_int32 bytes) {
    auto* self = static_cast<TOpusEncoder*>(user);
    if (bytes > 0 && !self->sink_->Write(data, static_cast<size_t>(bytes))) self->failed_ = true;
    return self->failed_ ? 1 : 0;
  }
  static int CloseCallback(void*) { return 0; }

  TEncodedSink* sink_ = nullptr;
  OggOpusComments* comments_ = nullptr;
  OggOpusEnc* encoder_ = nullptr;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<TAudioEncoder> MakeOpusEncoder() { return std::make_unique<TOpusEncoder>(); }

}  // namespace zonda::encoding
