#include "engine/Recorder.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "encoding/Encoders.h"
#include "encoding/FileSink.h"
#include "platform/ThreadPriority.h"
#include "platform/ThreadRole.h"

namespace zonda {
namespace {

constexpr int64_t kBytesPerMinute = 10584000;
constexpr int64_t kBytesPerSecond = 176400;
constexpr int32_t kFrameBytes = 4;
// The recorder's thread drains this often: a tenth of the ring's 4 seconds.
constexpr auto kDrainPeriod = std::chrono::milliseconds(100);

std::string TwoDigits(int64_t v) {
  std::string s = std::to_string(v);
  if (v >= 0 && v < 10) s.insert(s.begin(), '0');
  return s;
}

}  // namespace

TRecorder::TRecorder() : ring_(kRecordRingBytes), staging_(std::make_unique<uint8_t[]>(kRecordStagingBytes)) {}

TRecorder::~TRecorder() { Stop(); }

std::array<uint8_t, kWavHeaderBytes> TRecorder::MakeHeader(int64_t fileBytes) {
  return encoding::WavHeader(fileBytes, 44100, 2);
}

std::string TRecorder::TimeTextFor(int64_t recordedBytes) {
  if (recordedBytes < 0) recordedBytes = 0;
  return TwoDigits(recordedBytes / kBytesPerMinute) + ":" +
         TwoDigits((recordedBytes % kBytesPerMinute) / kBytesPerSecond);
}

std::string TRecorder::TimeText() const { return Recording() ? TimeTextFor(RecordedBytes()) : "00:00"; }

std::string TRecorder::LastError() const {
  std::lock_guard lock(drainMutex_);
  return error_;
}

void TRecorder::SetEncoding(const TRecordEncoding& encoding) { encoding_ = encoding; }

bool TRecorder::Start(const std::string& fileName) {
  if (Recording() || fileName.empty()) return false;
  const TRecordFormat format = RecordFormatOfPath(fileName).value_or(TRecordFormat::Wav);
  auto sink = std::make_unique<TFileSink>();
  auto encoder = MakeEncoder(format);
  TEncoderSettings settings;
  settings.quality = encoding_.quality[static_cast<size_t>(format)];
  settings.title = RecordTitle(static_cast<int64_t>(std::time(nullptr)));
  settings.artist = encoding_.artist;
  std::string error;
  // The header (a valid empty file) is on disk from the first moment on.
  if (!sink->Open(fileName, &error)) {
    std::lock_guard lock(drainMutex_);
    error_ = error;
    return false;
  }
  if (!encoder->Start(settings, *sink, &error) || !sink->Flush()) {
    sink->Close();
    std::remove(fileName.c_str());
    std::lock_guard lock(drainMutex_);
    error_ = error.empty() ? "cannot write " + fileName : error;
    return false;
  }
  {
    std::lock_guard lock(drainMutex_);
    sink_ = std::move(sink);
    encoder_ = std::move(encoder);
    failed_ = false;
    error_.clear();
  }
  fileName_ = fileName;
  format_ = format;
  recordedBytes_.store(0, std::memory_order_release);
  ring_.Clear();
  recording_.store(true, std::memory_order_release);
  if (background_) {
    stopThread_ = false;
    thread_ = std::thread([this] { ThreadLoop(); });
  }
  return true;
}

bool TRecorder::Toggle(const std::string& fileName) {
  if (Recording())
    Stop();
  else
    Start(fileName);
  return Recording();
}

void TRecorder::ThreadLoop() {
  SetCurrentThreadName("zonda-record");
  // Below the audio and deck threads: the 4-second ring absorbs any wait,
  // the audio device's block does not.
  SetCurrentThreadPriority(TThreadPriority::BelowNormal);
  std::unique_lock wakeLock(wakeMutex_);
  while (!stopThread_) {
    wake_.wait_for(wakeLock, kDrainPeriod, [this] { return stopThread_; });
    if (stopThread_) break;
    wakeLock.unlock();
    {
      std::lock_guard lock(drainMutex_);
      while (DrainLocked()) {
      }
    }
    wakeLock.lock();
  }
}

void TRecorder::Drain() {
  std::lock_guard lock(drainMutex_);
  DrainLocked();
}

bool TRecorder::DrainLocked() {
  if (!Recording() || !encoder_) return false;
  int32_t n = ring_.UsedBytes();
  if (n > kRecordStagingBytes) n = kRecordStagingBytes;
  n -= n % kFrameBytes;  // whole frames
  if (n <= 0) return false;
  if (!ring_.Read(staging_.get(), n)) return false;
  // After a failed write (disk full) the audio is taken from the ring and dropped.
  if (failed_) return n == kRecordStagingBytes;
  const bool ok = encoder_->Encode(reinterpret_cast<const int16_t*>(staging_.get()), n / kFrameBytes) && sink_->Flush();
  if (!ok) {
    failed_ = true;
    error_ = "cannot write " + fileName_;
    std::fprintf(stderr, "zonda: recording: %s\n", error_.c_str());
  } else {
    recordedBytes_.fetch_add(n, std::memory_order_acq_rel);
  }
  return n == kRecordStagingBytes;
}

void TRecorder::Stop() {
  if (!Recording()) return;
  recording_.store(false, std::memory_order_release);
  if (thread_.joinable()) {
    {
      std::lock_guard lock(wakeMutex_);
      stopThread_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  std::lock_guard lock(drainMutex_);
  ring_.Clear();  // what the ring still holds is discarded
  const bool finished = encoder_ && encoder_->Finish();
  const bool closed = sink_ && sink_->Close();
  if ((!finished || !closed) && !failed_) {
    failed_ = true;
    error_ = "cannot finish " + fileName_;
  }
  encoder_.reset();
  sink_.reset();
}

void TRecorder::Feed(const int16_t* master, int32_t bytes) noexcept {
  ZONDA_EXPECT_NOT_ON(TThreadRole::Main);
  ZONDA_EXPECT_NOT_ON(TThreadRole::Worker);
  if (!recording_.load(std::memory_order_acquire) || master == nullptr || bytes <= 0) return;
  ring_.Write(master, bytes);  // all or nothing: a block that does not fit is dropped
}

}  // namespace zonda
