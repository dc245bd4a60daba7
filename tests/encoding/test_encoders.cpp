// Each encoder's output as independent decoders and tag readers see it: on a
// file, on a stream that cannot seek back (the broadcast), and cut short as a
// crash leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "encoding/AudioEncoder.h"
#include "encoding/FileSink.h"
#include "tests/support/EncodedFiles.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

struct TFormatCase {
  TRecordFormat format;
  int64_t lengthToleranceFrames;  // decoded length against the input
  double minSnrDb;                // against the input, aligned
};

// Lossless formats come back exactly; Opus through its 48 kHz resampling and
// MP3 at 320 kbit/s come back within a frame and well above 15 dB.
const TFormatCase kCases[] = {
    {TRecordFormat::Wav, 0, 200},      {TRecordFormat::Flac, 0, 200}, {TRecordFormat::Vorbis, 0, 20},
    {TRecordFormat::Opus, 64, 20}, {TRecordFormat::Mp3, 0, 20},
};

std::string Name(TRecordFormat f) { return RecordFormatExtension(f); }

// A mix-like signal: two tones and a slow swell, different per channel.
std::vector<int16_t> Mix(int64_t frames) {
  std::vector<int16_t> pcm(size_t(frames * 2));
  for (int64_t i = 0; i < frames; ++i) {
    const double t = double(i) / 44100.0;
    const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
    pcm[size_t(2 * i)] = int16_t(12000 * swell * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 2500 * t));
    pcm[size_t(2 * i + 1)] = int16_t(9000 * swell * std::sin(2 * M_PI * 660 * t) + 2000 * std::sin(2 * M_PI * 90 * t));
  }
  return pcm;
}

// Signal-to-error ratio of `decoded` against `input` over a second from 2 s
// on, at the best alignment within +-64 frames (the decoders remove the
// codecs' delays; Opus's resampling may leave a few frames).
double AlignedSnrDb(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded) {
  const int64_t from = 2 * 44100, span = 44100;
  double best = -1e9;
  for (int64_t shift = -64; shift <= 64; ++shift) {
    if ((from + shift + span) * 2 > int64_t(decoded.size()) || (from + span) * 2 > int64_t(input.size())) continue;
    double signal = 0, error = 0;
    for (int64_t i = 2 * from; i < 2 * (from + span); i += 2) {  // every frame, both channels
      for (int c = 0; c < 2; ++c) {
        const double x = input[size_t(i + c)], y = decoded[size_t(i + 2 * shift + c)];
        signal += x * x;
        error += (x - y) * (x - y);
      }
    }
    best = std::max(best, 10 * std::log10(signal / (error + 1e-9)));
  }
  return best;
}

// Feeds in uneven blocks, as the recorder's drains come.
bool Feed(TAudioEncoder& encoder, const std::vector<int16_t>& pcm, int64_t fromFrame, int64_t toFrame) {
  static const int32_t kBlocks[] = {4410, 37, 1024, 8192, 1};
  int k = 0;
  for (int64_t at = fromFrame; at < toFrame;) {
    const int32_t n = int32_t(std::min<int64_t>(kBlocks[k++ % 5], toFrame - at));
    if (!encoder.Encode(pcm.data() + 2 * at, n)) return false;
    at += n;
  }
  return true;
}

TEncoderSettings Tagged() {
  TEncoderSettings s;
  s.title = RecordTitle(1796990400);  // noon UTC of a fixed day
  s.artist = "DJ Zéphyr";
  return s;
}

class Encoders : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(Encoders, FileDecodesToTheInputWithItsTags) {
  const TFormatCase c = GetParam();
  ZONDA_REQUIRE_TOOLS(test::DecoderTool(c.format));
  if (!test::HaveMutagen()) ZONDA_SKIP_OR_FAIL("python3-mutagen missing");
  test::TempDir dir;
  const std::string file = dir.file(std::string("mix.") + RecordFormatExtension(c.format));
  const int64_t frames = 6 * 44100 + 123;
  const auto input = Mix(frames);
  TFileSink sink;
  std::string error;
  ASSERT_TRUE(sink.Open(file, &error)) << error;
  auto encoder = MakeEncoder(c.format);
  ASSERT_TRUE(encoder->Start(Tagged(), sink, &error)) << error;
  ASSERT_TRUE(Feed(*encoder, input, 0, frames));
  ASSERT_TRUE(encoder->Finish());
  ASSERT_TRUE(sink.Close());

  const auto decoded = test::DecodeRecording(file, c.format);
  ASSERT_TRUE(decoded.has_value()) << test::DecoderTool(c.format) << " could not decode " << file;
  EXPECT_NEAR(double(decoded->size() / 2), double(frames), double(c.lengthToleranceFrames)) << "length";
  EXPECT_NEAR(test::RmsDbfs(*decoded), test::RmsDbfs(input), 0.5) << "level";
  EXPECT_GE(AlignedSnrDb(input, *decoded), c.minSnrDb);
  if (c.format == TRecordFormat::Wav) return;  // WAV carries no tags
  EXPECT_EQ(test::ReadTags(file), "Zonda mix 2026-12-11|DJ Zéphyr");
}

// The broadcast's sink: appends only. Nothing is rewritten at the end and the
// stream still decodes whole.
class TStreamSink final : public TEncodedSink {
 public:
  bool Write(const uint8_t* data, size_t bytes) override {
    bytes_.insert(bytes_.end(), data, data + bytes);
    return true;
  }
  std::vector<uint8_t> bytes_;
};

TEST_P(Encoders, StreamThatCannotSeekDecodes) {
  const TFormatCase c = GetParam();
  ZONDA_REQUIRE_TOOLS(test::DecoderTool(c.format));
  test::TempDir dir;
  const int64_t frames = 4 * 44100;
  const auto input = Mix(frames);
  TStreamSink sink;
  std::string error;
  auto encoder = MakeEncoder(c.format);
  ASSERT_TRUE(encoder->Start(TEncoderSettings{}, sink, &error)) << error;
  ASSERT_TRUE(Feed(*encoder, input, 0, frames));
  ASSERT_TRUE(encoder->Finish());
  const std::string file = dir.file(std::string("stream.") + RecordFormatExtension(c.format));
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(sink.bytes_.data()), std::streamsize(sink.bytes_.size()));
  const auto decoded = test::DecodeRecording(file, c.format);
  ASSERT_TRUE(decoded.has_value());
  // Without the LAME tag an MP3 decoder keeps lame's delay and padding.
  const double tolerance = c.format == TRecordFormat::Mp3 ? 3000 : double(c.lengthToleranceFrames);
  EXPECT_NEAR(double(decoded->size() / 2), double(frames), tolerance);
  EXPECT_NEAR(test::RmsDbfs(*decoded), test::RmsDbfs(input), 0.5);
}

TEST_P(Encoders, FileCutShortDecodesUpToWithinASecondOfTheCut) {
  // What a kill leaves: the file as flushed after each 100 ms of audio.
  const TFormatCase c = GetParam();
  ZONDA_REQUIRE_TOOLS(test::DecoderTool(c.format));
  test::TempDir dir;
  const std::string file = dir.file(std::string("live.") + RecordFormatExtension(c.format));
  const int64_t cutFrame = 5 * 44100;
  const auto input = Mix(cutFrame + 44100);
  TFileSink sink;
  std::string error;
  ASSERT_TRUE(sink.Open(file, &error)) << error;
  auto encoder = MakeEncoder(c.format);
  ASSERT_TRUE(encoder->Start(Tagged(), sink, &error)) << error;
  for (int64_t at = 0; at < cutFrame; at += 4410) {
    ASSERT_TRUE(encoder->Encode(input.data() + 2 * at, 4410));
    ASSERT_TRUE(sink.Flush());
  }
  const std::string cut = dir.file(std::string("cut.") + RecordFormatExtension(c.format));
  std::filesystem::copy_file(file, cut);
  ASSERT_TRUE(Feed(*encoder, input, cutFrame, cutFrame + 44100));  // goes on after the "crash"
  encoder.reset();  // never finished

  const auto decoded = test::DecodeRecording(cut, c.format);
  ASSERT_TRUE(decoded.has_value());
  const int64_t got = int64_t(decoded->size() / 2);
  EXPECT_GE(got, cutFrame - 44100) << "more than a second lost";
  EXPECT_LE(got, cutFrame + 2000);
  EXPECT_NEAR(test::RmsDbfs(*decoded, 0, got - 4410), test::RmsDbfs(input, 0, got - 4410), 0.5);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, Encoders, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return Name(info.param.format); });

TEST(RecordFormat, FromTheFileName) {
  const std::pair<const char*, std::optional<TRecordFormat>> cases[] = {
      {"/home/dj/set.wav", TRecordFormat::Wav},    {"SET.WAV", TRecordFormat::Wav},
      {"a.b/set.Flac", TRecordFormat::Flac},       {"x.ogg", TRecordFormat::Vorbis},
      {"x.opus", TRecordFormat::Opus},             {"x.MP3", TRecordFormat::Mp3},
      {"x.aac", std::nullopt},                     {"noext", std::nullopt},
      {"folder.mp3/set", std::nullopt},            {"", std::nullopt},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(RecordFormatOfPath(path), format) << path;
  for (TRecordFormat f : {TRecordFormat::Wav, TRecordFormat::Flac, TRecordFormat::Vorbis, TRecordFormat::Opus,
                          TRecordFormat::Mp3})
    EXPECT_EQ(RecordFormatOfPath(std::string("x.") + RecordFormatExtension(f)), f);
}

TEST(RecordFormat, QualityIsClampedAndDefaulted) {
  EXPECT_EQ(EffectiveQuality(TRecordFormat::Flac, -1), 5);
  EXPECT_EQ(EffectiveQuality(TRecordFormat::Flac, 99), 8);
  EXPECT_EQ(EffectiveQuality(TRecordFormat::Vorbis, 11), 10);
  EXPECT_EQ(EffectiveQuality(TRecordFormat::Opus, 2), 16);
  EXPECT_EQ(EffectiveQuality(TRecordFormat::Mp3, 1000), 320);
  EXPECT_EQ(EffectiveQuality(TRecordFormat::Mp3, -1), 320);
}

TEST(Encoders, BadSettingsOrAFullDiskAreErrorsNotCrashes) {
  TStreamSink sink;
  for (TRecordFormat f : {TRecordFormat::Wav, TRecordFormat::Flac, TRecordFormat::Vorbis, TRecordFormat::Opus,
                          TRecordFormat::Mp3}) {
    TEncoderSettings bad;
    bad.sampleRate = 0;
    std::string error;
    EXPECT_FALSE(MakeEncoder(f)->Start(bad, sink, &error)) << Name(f);
    EXPECT_FALSE(error.empty()) << Name(f);
    bad = {};
    bad.channels = 7;
    EXPECT_FALSE(MakeEncoder(f)->Start(bad, sink, &error)) << Name(f);
    // Never started: encoding and finishing are refused.
    auto idle = MakeEncoder(f);
    const int16_t pcm[4] = {};
    EXPECT_FALSE(idle->Encode(pcm, 2)) << Name(f);
    EXPECT_FALSE(idle->Finish()) << Name(f);
  }
  // A sink that stops taking bytes: Encode reports it within a few seconds of audio.
  class TFullSink final : public TEncodedSink {
   public:
    bool Write(const uint8_t*, size_t bytes) override { return (taken_ += bytes) < 20000; }
    size_t taken_ = 0;
  };
  const auto input = Mix(44100);
  for (TRecordFormat f : {TRecordFormat::Wav, TRecordFormat::Flac, TRecordFormat::Vorbis, TRecordFormat::Opus,
                          TRecordFormat::Mp3}) {
    TFullSink full;
    std::string error;
    auto encoder = MakeEncoder(f);
    ASSERT_TRUE(encoder->Start(TEncoderSettings{}, full, &error)) << Name(f) << ": " << error;
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i) failed = !encoder->Encode(input.data(), 44100);
    EXPECT_TRUE(failed) << Name(f);
    EXPECT_FALSE(encoder->Finish()) << Name(f);
  }
}

}  // namespace
}  // namespace zonda
