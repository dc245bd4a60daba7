#pragma once
// TRecorder: records the master output (16-bit stereo 44100 Hz) to a file in
// the format its name's extension says: WAV, FLAC, Ogg Vorbis (.ogg), Opus or
// MP3 (encoding/AudioEncoder.h); any other name records WAV.
//
// The mixer hands every master block to Feed on the audio thread while
// recording; Feed only copies it into a 4-second ring (a block that does not
// fit is dropped). Drain moves at most one second from the ring through the
// encoder into the file and flushes it. Drain runs either on the caller's
// thread (the default: tests and the offline tool call it) or, after
// SetBackgroundDrain(true), on the recorder's own thread "zonda-record",
// which drains ten times a second, so encoding never costs the window time.
//
//   recorder.SetEncoding({...qualities..., "DJ Name"});
//   recorder.SetBackgroundDrain(true);
//   recorder.Start("/home/dj/set.flac");   // false: no name (dialog cancelled) or file error
//   ... each tick: recordTime.SetText(recorder.TimeText());
//   recorder.Stop();                       // the encoder's end, header totals fixed
//
// Crash safety: every drain ends with the file flushed. A WAV's header sizes
// are rewritten after each drain; FLAC frames, Ogg pages and MP3 frames go
// out as they are made (Ogg pages and Opus at least every second), so a
// recording cut short by a crash plays up to within about a second.
//
// Threads: Feed on the audio thread (noexcept, no allocation, no lock: the
// ring is single-producer single-consumer); Drain on the main thread or the
// recorder's thread (a mutex the audio thread never sees keeps them apart);
// everything else on the main thread.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "encoding/AudioEncoder.h"
#include "engine/BufferSmall.h"

namespace zonda {

class TFileSink;

inline constexpr int32_t kRecordRingBytes = 705600;     // 4 s of deck PCM
inline constexpr int32_t kRecordStagingBytes = 176400;  // one second, the most one drain writes
inline constexpr int32_t kWavHeaderBytes = 44;

// The configured encoding: a quality per format (indexed by TRecordFormat;
// -1 the format's default, see TEncoderSettings) and the artist tag.
struct TRecordEncoding {
  std::array<int32_t, 5> quality{-1, -1, -1, -1, -1};
  std::string artist;
};

class TRecorder {
 public:
  TRecorder();
  ~TRecorder();  // stops a running recording (finalising its file)
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  // Main thread, before Start: qualities and artist for the next recordings.
  void SetEncoding(const TRecordEncoding& encoding);
  // Main thread, before Start: drain on the recorder's own thread.
  void SetBackgroundDrain(bool on) { background_ = on; }
  bool BackgroundDrain() const { return background_; }

  // Main thread: creates (or truncates) fileName, writes the format's header
  // and starts. False, with nothing created and Recording() clear, for an
  // empty name (the save dialog was cancelled), a file that cannot be
  // created, an encoder that cannot start, or while recording (LastError says).
  bool Start(const std::string& fileName);
  // Main thread: stops, discards what the ring still holds, ends the
  // encoding (trailer, header totals). Harmless when not recording.
  void Stop();
  // Main thread: the "recording" button (Start / Stop Recording). While
  // recording it stops; otherwise it starts with fileName, the save dialog's
  // answer (empty when cancelled: nothing happens). Returns Recording().
  bool Toggle(const std::string& fileName);
  // Main or recorder thread: moves up to one second of audio from the ring
  // through the encoder into the file and flushes it.
  void Drain();

  bool Recording() const noexcept { return recording_.load(std::memory_order_acquire); }
  // PCM bytes encoded so far (4 per frame), whatever the format.
  int64_t RecordedBytes() const noexcept { return recordedBytes_.load(std::memory_order_acquire); }
  // Main thread.
  const std::string& FileName() const { return fileName_; }
  TRecordFormat Format() const { return format_; }
  // Main thread: why the last Start failed, or the first write that failed.
  std::string LastError() const;
  // Main thread: "mm:ss" of the audio written ("00:00" when stopped).
  std::string TimeText() const;

  // Audio thread: the master block as sent to the device (deck PCM).
  void Feed(const int16_t* master, int32_t bytes) noexcept;

  // The 44-byte PCM header of a file of fileBytes bytes (sizes fileBytes - 8 and
  // fileBytes - 44, limited to 32 bits).
  static std::array<uint8_t, kWavHeaderBytes> MakeHeader(int64_t fileBytes);
  // "mm:ss" for a count of recorded bytes.
  static std::string TimeTextFor(int64_t recordedBytes);

 private:
  // Under drainMutex_: one pass; false when the ring held less than a second.
  bool DrainLocked();
  void ThreadLoop();

  std::atomic<bool> recording_{false};
  bool background_ = false;
  TRecordEncoding encoding_;
  TRecordFormat format_ = TRecordFormat::Wav;
  std::string fileName_;
  std::atomic<int64_t> recordedBytes_{0};
  TBufferSmall ring_;

  // The consumer side, shared by Drain callers and the recorder's thread.
  mutable std::mutex drainMutex_;
  std::unique_ptr<uint8_t[]> staging_;
  std::unique_ptr<TFileSink> sink_;
  std::unique_ptr<TAudioEncoder> encoder_;
  bool failed_ = false;
  std::string error_;

  std::thread thread_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopThread_ = false;
};

}  // namespace zonda
