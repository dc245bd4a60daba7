// Recording in every format through zonda-engine: offline, `record start
// FILE` picks the format from the extension and the decoded file is the
// master of that span (length and level, read by flac, oggdec, opusdec,
// mpg123; tags by mutagen); in real time on a JACK dummy server, a kill -9
// in the middle of a recording leaves a file that decodes up to within two
// seconds of the kill, the kill being measured in frames of the master a JACK
// client captured.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>

#include "encoding/AudioEncoder.h"
#include "tests/support/EncodedFiles.h"
#include "tests/support/EngineSandbox.h"
#include "tests/support/JackClient.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToneAnalysis.h"

namespace zonda {
namespace {

constexpr int kRate = 44100;

struct TFormatCase {
  TRecordFormat format;
  int64_t lengthToleranceFrames;
};
// Lossless formats exactly; Opus within its resampling's few frames.
const TFormatCase kCases[] = {{TRecordFormat::Wav, 0},
                              {TRecordFormat::Flac, 0},
                              {TRecordFormat::Vorbis, 0},
                              {TRecordFormat::Opus, 64},
                              {TRecordFormat::Mp3, 0}};

class Recording : public ::testing::TestWithParam<TFormatCase> {};

double RmsDb(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return x.empty() ? -200 : 10 * std::log10(sum / double(x.size()) / (32768.0 * 32768.0) + 1e-20);
}

TEST_P(Recording, OfflineFileIsTheMasterOfItsSpan) {
  const TFormatCase c = GetParam();
  ZONDA_REQUIRE_TOOLS(test::DecoderTool(c.format));
  if (!test::HaveMutagen()) ZONDA_SKIP_OR_FAIL("python3-mutagen missing");
  test::EngineSandbox box;
  test::WriteTones(box.file("a.wav"), 8, {{440, 0.3}, {3000, 0.1}});
  const std::string name = std::string("rec.") + RecordFormatExtension(c.format);
  const auto r = box.Run("--offline --out mix.wav --master-only --block 441 --artist 'DJ Ærø'",
                         "at 0 load a a.wav\nat 0 play a\nat 0 crossfader 0\n"
                         "at 1 record start " + name + "\nat 2 volume a 100\nat 4 record stop\nat 5 end\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const test::Wav mix = test::ReadWav(box.file("mix.wav"));
  const auto decoded = test::DecodeRecording(box.file(name), c.format);
  ASSERT_TRUE(decoded.has_value()) << name;
  EXPECT_NEAR(double(decoded->size() / 2), 3.0 * kRate, double(c.lengthToleranceFrames));
  // Each second's level as in the master (the fader moves at 2 s).
  for (int s = 0; s < 3; ++s) {
    std::vector<double> rec;
    for (int64_t f = (s * kRate) + 2000; f < (s + 1) * kRate - 2000 && f < int64_t(decoded->size() / 2); ++f)
      rec.push_back((*decoded)[size_t(2 * f)]);
    EXPECT_NEAR(RmsDb(rec), RmsDb(mix.Channel(0, 1 + s + 2000.0 / kRate, 2 + s - 2000.0 / kRate)), 0.3)
        << "second " << s;
  }
  if (c.format == TRecordFormat::Wav) return;
  EXPECT_EQ(test::ReadTags(box.file(name)), RecordTitle(std::time(nullptr)) + "|DJ Ærø");
}

// A 40-second rising tone, 300 Hz + 40 Hz per second: the frequency heard
// tells the track's position to a few hundredths of a second, in the master
// captured from JACK and in the recording alike.
constexpr double kChirpBaseHz = 300, kChirpHzPerSecond = 40;
void WriteChirp(const std::string& file) {
  std::vector<int16_t> pcm(size_t(40 * kRate * 2));
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const double t = double(i) / kRate;
    const double phase = 2 * M_PI * (kChirpBaseHz * t + kChirpHzPerSecond / 2 * t * t);
    pcm[2 * i] = pcm[2 * i + 1] = int16_t(std::lround(0.4 * 32767 * std::sin(phase)));
  }
  test::WriteDeckWav(file, pcm);
}
// The track position (s) of the 0.1 s that ends 10 ms before the end of the
// sound in x (one channel); -1 without sound.
double ChirpPositionAtEnd(const std::vector<double>& x) {
  int64_t last = int64_t(x.size()) - 1;
  while (last >= 0 && std::fabs(x[size_t(last)]) < 1000) --last;
  if (last < 5000) return -1;
  const std::vector<double> window(x.begin() + (last - 441 - 4410), x.begin() + (last - 441));
  return (test::PeakHz(window, kChirpBaseHz, kChirpBaseHz + 40 * kChirpHzPerSecond) - kChirpBaseHz) /
         kChirpHzPerSecond;
}

TEST_P(Recording, KillDuringARealTimeRecordingLeavesAFileThatPlaysToTheKill) {
  const TFormatCase c = GetParam();
  ZONDA_REQUIRE_TOOLS(test::DecoderTool(c.format));
  ZONDA_REQUIRE_JACK();
  test::EngineSandbox box;
  WriteChirp(box.file("a.wav"));
  const std::string name = std::string("live.") + RecordFormatExtension(c.format);
  {
    std::ofstream s(box.file("script.txt"));
    s << "at 0 load a a.wav\nat 0 crossfader 0\nat 0.3 record start " << name << "\nat 0.3 play a\nat 60 end\n";
  }
  const std::string client = "zonda-rec-kill-" + std::to_string(getpid());
  test::JackClient tap("rec-kill-tap-" + std::to_string(getpid()), 1, 0, 60 * kRate);
  ASSERT_TRUE(tap.Ok());
  ASSERT_TRUE(tap.Activate());
  tap.StartCapture();
  const std::string d = box.path().string();
  ASSERT_EQ(test::Run("(cd '" + d + "' && ZONDA_PROGRAM_DIR='" + d + "' XDG_CONFIG_HOME='" + d +
                      "' ZONDA_JACK_CLIENT=" + client + " exec '" + test::InstallationDir() +
                      "/zonda-engine' --device jack script.txt >out.txt 2>err.txt) & echo $! > '" +
                      box.file("pid.txt") + "'"),
            0);
  const pid_t pid = pid_t(std::stol(test::Slurp(box.file("pid.txt"))));
  struct Killer {
    pid_t pid;
    ~Killer() { ::kill(pid, SIGKILL); }
  } killer{pid};
  ASSERT_TRUE(tap.WaitForPorts(client, true, 1, 20000)) << test::Slurp(box.file("err.txt"));
  ASSERT_TRUE(tap.Connect(tap.PortsOf(client, true)[0], tap.InputPort(0)));
  // Four seconds into the track by what the master carries, then the kill.
  auto position = [&] {
    const auto f = tap.Captured(0);
    std::vector<double> x(f.size());
    for (size_t i = 0; i < f.size(); ++i) x[i] = f[i] * 32768.0;
    return ChirpPositionAtEnd(x);
  };
  bool reached = false;
  for (int i = 0; i < 600 && !reached; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reached = position() >= 4.0;
  }
  ASSERT_TRUE(reached) << "the deck never played: " << test::Slurp(box.file("err.txt"));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // The capture goes silent when the killed client's ports go.
  const int64_t atKill = tap.CapturedFrames();
  for (int i = 0; i < 500 && tap.CapturedFrames() < atKill + kRate / 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tap.StopCapture();
  const double killedAt = position();  // the track's position in the last master block out
  ASSERT_GE(killedAt, 4.0);

  const auto decoded = test::DecodeRecording(box.file(name), c.format);
  ASSERT_TRUE(decoded.has_value()) << name << " does not decode after the kill";
  std::vector<double> left(decoded->size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = (*decoded)[2 * i];
  const double recordedTo = ChirpPositionAtEnd(left);
  ASSERT_GE(recordedTo, 0) << "the recording never sounds";
  EXPECT_GE(recordedTo, killedAt - 2.0) << "the file ends " << killedAt - recordedTo << " s before the kill";
  // The recorder takes each block as it goes to the device: ahead of what
  // the JACK port carries by the output's buffering, never by more.
  EXPECT_LE(recordedTo, killedAt + 0.5);
  std::vector<double> tail(left.end() - 2 * 4410, left.end() - 441);
  EXPECT_NEAR(test::FullScaleDb(std::sqrt(std::inner_product(tail.begin(), tail.end(), tail.begin(), 0.0) /
                                          double(tail.size())) * std::sqrt(2.0)),
              test::FullScaleDb(0.4 * 0.9 * 32767), 1.0)
      << "the tone up to the end";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, Recording, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(RecordFormatExtension(info.param.format)); });

}  // namespace
}  // namespace zonda
