// MP3 through libmp3lame at a constant bit rate. An ID3v2 tag (title,
// artist) first, then the frames as lame makes them. On a seekable sink lame
// also reserves a frame for its Xing/LAME tag (length, gapless delays), which
// is filled in at Finish; until then it decodes as one silent frame.
#include <lame/lame.h>

#include <vector>

#include "encoding/Encoders.h"

namespace zonda::encoding {
namespace {

// UTF-8 to the byte-order-marked, zero-ended UTF-16 lame's ID3v2 writer takes
// (its plain setters take Latin-1). Malformed bytes become U+FFFD.
std::vector<unsigned short> Utf16(const std::string& utf8) {
  std::vector<unsigned short> out{0xFEFF};
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    uint32_t code = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    bool good = extra >= 0 && i + size_t(extra) < utf8.size();
    for (int k = 1; good && k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + size_t(k)]);
      good = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!good || code > 0x10FFFF) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    i += size_t(extra) + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<unsigned short>(0xD800 + (code >> 10)));
      out.push_back(static_cast<unsigned short>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<unsigned short>(code));
    }
  }
  out.push_back(0);
  return out;
}

class TMp3Encoder final : public TAudioEncoder {
 public:
  ~TMp3Encoder() override { Release(); }

  bool Start(const TEncoderSettings& settings, TEncodedSink& sink, std::string* error) override {
    if (!CheckPcmSettings(settings, error)) return false;
    Release();
    sink_ = &sink;
    failed_ = false;
    channels_ = settings.channels;
    seekable_ = SinkCanSeek(sink);
    lame_ = lame_init();
    if (!lame_) return Fail(error, "cannot create the MP3 encoder");
    lame_set_in_samplerate(lame_, settings.sampleRate);
    lame_set_num_channels(lame_, settings.channels);
    lame_set_mode(lame_, settings.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(lame_, vbr_off);
    lame_set_brate(lame_, EffectiveQuality(TRecordFormat::Mp3, settings.quality));
    lame_set_quality(lame_, 2);
    lame_set_bWriteVbrTag(lame_, seekable_ ? 1 : 0);
    lame_set_write_id3tag_automatic(lame_, 0);
    id3tag_init(lame_);
    id3tag_v2_only(lame_);
    if (!settings.title.empty()) id3tag_set_textinfo_utf16(lame_, "TIT2", Utf16(settings.title).data());
    if (!settings.artist.empty()) id3tag_set_textinfo_utf16(lame_, "TPE1", Utf16(settings.artist).data());
    if (lame_init_params(lame_) < 0) return Fail(error, "MP3 encoder: unsupported settings");
    tagOffset_ = 0;
    if (!settings.title.empty() || !settings.artist.empty()) {
      const size_t need = lame_get_id3v2_tag(lame_, nullptr, 0);
      std::vector<unsigned char> tag(need);
      const size_t made = need ? lame_get_id3v2_tag(lame_, tag.data(), tag.size()) : 0;
      if (made > 0 && made <= tag.size()) {
        if (!sink.Write(tag.data(), made)) return Fail(error, "cannot write the ID3v2 tag");
        tagOffset_ = static_cast<int64_t>(made);
      }
    }
    return true;
  }

  bool Encode(const int16_t* interleaved, int32_t frames) override {
    if (!lame_ || failed_) return false;
    if (frames <= 0) return true;
    // lame's documented worst case: 1.25 * samples + 7200 bytes.
    const size_t need = static_cast<size_t>(frames) * 5 / 4 + 7200;
    if (out_.size() < need) out_.resize(need);
    const int bytes = channels_ == 2
                          ? lame_encode_buffer_interleaved(lame_, const_cast<short*>(interleaved), frames, out_.data(),
                                                           static_cast<int>(out_.size()))
                          : lame_encode_buffer(lame_, interleaved, interleaved, frames, out_.data(),
                                               static_cast<int>(out_.size()));
    if (bytes < 0) {
      failed_ = true;
      return false;
    }
    if (bytes > 0 && !sink_->Write(out_.data(), static_cast<size_t>(bytes))) failed_ = true;
    return !failed_;
  }

  bool Finish() override {
    if (!lame_) return false;
    if (out_.size() < 7200) out_.resize(7200);
    const int bytes = lame_encode_flush(lame_, out_.data(), static_cast<int>(out_.size()));
    bool ok = !failed_ && bytes >= 0;
    if (ok && bytes > 0) ok = sink_->Write(out_.data(), static_cast<size_t>(bytes));
    if (ok && seekable_) {
      unsigned char frame[2880];
      const size_t made = lame_get_lametag_frame(lame_, frame, sizeof frame);
      if (made > 0 && made <= sizeof frame) ok = sink_->WriteAt(tagOffset_, frame, made);
    }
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
    if (lame_) lame_close(lame_);
    lame_ = nullptr;
  }

  TEncodedSink* sink_ = nullptr;
  lame_t lame_ = nullptr;
  bool seekable_ = false;
  bool failed_ = false;
  int32_t channels_ = 2;
  int64_t tagOffset_ = 0;  // where the reserved LAME tag frame starts
  std::vector<unsigned char> out_;
};

}  // namespace

std::unique_ptr<TAudioEncoder> MakeMp3Encoder() { return std::make_unique<TMp3Encoder>(); }

}  // namespace zonda::encoding
