// Ogg Vorbis through libvorbisenc (quality-based VBR) and libogg. The three
// headers go out in their own pages at Start, so the audio begins on a fresh
// page; audio pages go to the sink as they fill, and at least once a second.
#include <vorbis/vorbisenc.h>

#include <random>

#include "encoding/Encoders.h"
#include "encoding/OggPages.h"

namespace zonda::encoding {
namespace {

class TVorbisEncoder final : public TAudioEncoder {
 public:
  ~TVorbisEncoder() override { Release(); }

  bool Start(const TEncoderSettings& settings, TEncodedSink& sink, std::string* error) override {
    if (!CheckPcmSettings(settings, error)) return false;
    Release();
    sink_ = &sink;
    channels_ = settings.channels;
    rate_ = settings.sampleRate;
    ok_ = false;
    vorbis_info_init(&info_);
    const float q = static_cast<float>(EffectiveQuality(TRecordFormat::Vorbis, settings.quality)) / 10.0f;
    if (vorbis_encode_init_vbr(&info_, settings.channels, settings.sampleRate, q) != 0) {
      vorbis_info_clear(&info_);
      if (error) *error = "Ogg Vorbis encoder: unsupported settings";
      return false;
    }
    vorbis_comment_init(&comment_);
    if (!settings.title.empty()) vorbis_comment_add_tag(&comment_, "TITLE", settings.title.c_str());
    if (!settings.artist.empty()) vorbis_comment_add_tag(&comment_, "ARTIST", settings.artist.c_str());
    vorbis_analysis_init(&dsp_, &info_);
    vorbis_block_init(&dsp_, &block_);
    std::random_device random;
    ogg_stream_init(&stream_, static_cast<int>(random() & 0x7FFFFFFF));
    live_ = true;
    ogg_packet id, comments, codebooks;
    vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &codebooks);
    ogg_stream_packetin(&stream_, &id);
    ogg_stream_packetin(&stream_, &comments);
    ogg_stream_packetin(&stream_, &codebooks);
    if (!WriteOggPages(sink, stream_, true)) {
      Release();
      if (error) *error = "cannot write the Ogg Vorbis headers";
      return false;
    }
    lastPageGranule_ = 0;
    ok_ = true;
    return true;
  }

  bool Encode(const int16_t* interleaved, int32_t frames) override {
    if (!live_ || !ok_) return false;
    if (frames <= 0) return true;
    float** buffer = vorbis_analysis_buffer(&dsp_, frames);
    for (int32_t i = 0; i < frames; ++i)
      for (int32_t c = 0; c < channels_; ++c) buffer[c][i] = interleaved[i * channels_ + c] / 32768.0f;
    vorbis_analysis_wrote(&dsp_, frames);
    return ok_ = Pump();
  }

  bool Finish() override {
    if (!live_) return false;
    vorbis_analysis_wrote(&dsp_, 0);  // end of stream
    const bool ok = ok_ && Pump() && WriteOggPages(*sink_, stream_, true);
    Release();
    return ok;
  }

 private:
  // Moves every packet the analysis has ready into pages and out.
  bool Pump() {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
      vorbis_analysis(&block_, nullptr);
      vorbis_bitrate_addblock(&block_);
      while (vorbis_bitrate_flushpacket(&dsp_, &packet)) {
        ogg_stream_packetin(&stream_, &packet);
        const bool due = packet.granulepos - lastPageGranule_ >= rate_;
        if (!WriteOggPages(*sink_, stream_, due || packet.e_o_s)) return false;
        if (due) lastPageGranule_ = packet.granulepos;
      }
    }
    return true;
  }

  void Release() {
    if (!live_) return;
    ogg_stream_clear(&stream_);
    vorbis_block_clear(&block_);
    vorbis_dsp_clear(&dsp_);
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
    live_ = false;
  }

  TEncodedSink* sink_ = nullptr;
  bool live_ = false;
  bool ok_ = false;
  int32_t channels_ = 2;
  int32_t rate_ = 44100;
  ogg_int64_t lastPageGranule_ = 0;
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  ogg_stream_state stream_{};
};

}  // namespace

std::unique_ptr<TAudioEncoder> MakeVorbisEncoder() { return std::make_unique<TVorbisEncoder>(); }

}  // namespace zonda::encoding
