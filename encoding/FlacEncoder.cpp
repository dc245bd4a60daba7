// FLAC through libFLAC's stream encoder: STREAMINFO and a VORBIS_COMMENT
// block first, then each frame (4096 samples) handed to the sink as libFLAC
// completes it. At the end libFLAC seeks back to fill in STREAMINFO's totals
// and MD5; on a sink that cannot seek that is skipped, and a player reads the
// stream without them (total samples 0 means "unknown").
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <vector>

#include "encoding/Encoders.h"

namespace zonda::encoding {
namespace {

class TFlacEncoder final : public TAudioEncoder {
 public:
  ~TFlacEncoder() override { Release(); }

  bool Start(const TEncoderSettings& settings, TEncodedSink& sink, std::string* error) override {
    if (!CheckPcmSettings(settings, error)) return false;
    Release();
    sink_ = &sink;
    seekable_ = SinkCanSeek(sink);
    channels_ = settings.channels;
    position_ = end_ = 0;
    failed_ = false;
    encoder_ = FLAC__stream_encoder_new();
    if (!encoder_) return Fail(error, "cannot create the FLAC encoder");
    FLAC__stream_encoder_set_channels(encoder_, static_cast<uint32_t>(settings.channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
    FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<uint32_t>(settings.sampleRate));
    FLAC__stream_encoder_set_compression_level(
        encoder_, static_cast<uint32_t>(EffectiveQuality(TRecordFormat::Flac, settings.quality)));
    if (!settings.title.empty() || !settings.artist.empty()) {
      tags_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
      if (tags_) {
        AddTag("TITLE", settings.title);
        AddTag("ARTIST", settings.artist);
        FLAC__stream_encoder_set_metadata(encoder_, &tags_, 1);
      }
    }
    const auto status = FLAC__stream_encoder_init_stream(encoder_, &TFlacEncoder::WriteCallback,
                                                         seekable_ ? &TFlacEncoder::SeekCallback : nullptr,
                                                         seekable_ ? &TFlacEncoder::TellCallback : nullptr, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
      return Fail(error, std::string("FLAC encoder: ") + FLAC__StreamEncoderInitStatusString[status]);
    if (failed_) return Fail(error, "cannot write the FLAC header");
    return true;
  }

  bool Encode(const int16_t* interleaved, int32_t frames) override {
    if (!encoder_ || failed_) return false;
    if (frames <= 0) return true;
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    if (wide_.size() < n) wide_.resize(n);
    for (size_t i = 0; i < n; ++i) wide_[i] = interleaved[i];
    return FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(), static_cast<uint32_t>(frames)) && !failed_;
  }

  bool Finish() override {
    if (!encoder_) return false;
    const bool ok = FLAC__stream_encoder_finish(encoder_) && !failed_;
    Release();
    return ok;
  }

 private:
  bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    Release();
    return false;
  }

  void AddTag(const char* name, const std::string& value) {
    if (value.empty()) return;
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value.c_str()))
      FLAC__metadata_object_vorbiscomment_append_comment(tags_, entry, /*copy=*/false);
  }

  void Release() {
    if (encoder_) FLAC__stream_encoder_delete(encoder_);
    encoder_ = nullptr;
    if (tags_) FLAC__metadata_object_delete(tags_);
    tags_ = nullptr;
  }

  static FLAC__StreamEncoderWriteStatus WriteCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                      size_t bytes, uint32_t, uint32_t, void* client) {
    auto* self = static_cast<TFlacEncoder*>(client);
    // Appends, or after a seek back (the header at the end) rewrites in place.
    const bool ok = self->position_ == self->end_ ? self->sink_->Write(buffer, bytes)
                                                  : self->sink_->WriteAt(self->position_, buffer, bytes);
    if (!ok) {
      self->failed_ = true;
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    self->position_ += static_cast<int64_t>(bytes);
    if (self->position_ > self->end_) self->end_ = self->position_;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }

  static FLAC__StreamEncoderSeekStatus SeekCallback(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    auto* self = static_cast<TFlacEncoder*>(client);
    if (static_cast<int64_t>(offset) > self->end_) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    self->position_ = static_cast<int64_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }

  static FLAC__StreamEncoderTellStatus TellCallback(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<FLAC__uint64>(static_cast<TFlacEncoder*>(client)->position_);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }

  FLAC__StreamEncoder* encoder_ = nullptr;
  FLAC__StreamMetadata* tags_ = nullptr;
  TEncodedSink* sink_ = nullptr;
  bool seekable_ = false;
  bool failed_ = false;
  int32_t channels_ = 2;
  int64_t position_ = 0;  // where the next write lands
  int64_t end_ = 0;       // bytes in the sink
  std::vector<FLAC__int32> wide_;
};

}  // namespace

std::unique_ptr<TAudioEncoder> MakeFlacEncoder() { return std::make_unique<TFlacEncoder>(); }

}  // namespace zonda::encoding
