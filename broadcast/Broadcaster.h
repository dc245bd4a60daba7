#pragma once
// TBroadcaster: plays the master output live to an Icecast 2 (or
// Shoutcast-compatible) server through libshout, as MP3, Ogg Vorbis or Opus.
//
//   TBroadcaster cast;
//   mixer.SetMasterTap(&cast);                  // the mixer feeds every master block
//   cast.Start(settings, &error);               // false: settings unusable (error says why)
//   ... each tick: lamp.Set(cast.State()); cast.SetNowPlaying("Artist – Title");
//   cast.Stop();
//
// Its own thread connects, encodes and sends; the audio thread only copies
// master blocks into a bounded ring (Feed). The connection never blocks the
// thread (libshout's non-blocking mode): when the server stops taking data
// and libshout's queue holds more than kBroadcastQueueSeconds of stream, the
// thread drops the oldest audio from the ring instead of encoding it, and
// counts it, so the stream resumes with fresh audio and the program never
// slows. A connection that fails or is lost is retried after 1, 2 and then
// every 4 s, so the stream is back within about 4 s of the server's return
// however long it was away (one connection attempt every 4 s costs the
// server nothing); a refused login (wrong password, user or mount) stops with one error and no
// retry.
//
// Threads: Feed on the audio thread (noexcept, no allocation, no lock); the
// state and counters are atomics readable anywhere; Start, Stop, SetNowPlaying
// and the texts on any other thread (the main thread in the program).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/BufferSmall.h"
#include "engine/MasterTap.h"

namespace zonda {

enum class TBroadcastState : int32_t { Off, Connecting, Live, Error };
enum class TBroadcastFormat : int32_t { Mp3, Vorbis, Opus };
enum class TBroadcastProtocol : int32_t { Icecast, Shoutcast };

inline constexpr int32_t kBroadcastRingBytes = 352800;   // 2 s of master PCM
inline constexpr double kBroadcastQueueSeconds = 2.0;    // stream libshout may hold unsent
inline constexpr int32_t kBroadcastMaxRetrySeconds = 4;

struct TBroadcastSettings {
  TBroadcastProtocol protocol = TBroadcastProtocol::Icecast;
  std::string host = "localhost";
  int32_t port = 8000;
  std::string mount = "/zonda";  // Icecast only; a missing leading '/' is added
  std::string user = "source";
  std::string password;
  std::string name, genre, description;  // the stream's directory entries
  TBroadcastFormat format = TBroadcastFormat::Mp3;
  int32_t bitrateKbps = 128;  // 32..320
};

// "mp3", "ogg", "opus" (any case) and back.
std::optional<TBroadcastFormat> BroadcastFormatFromName(const std::string& name);
const char* BroadcastFormatName(TBroadcastFormat format);
// "off", "connecting", "live", "error".
const char* BroadcastStateName(TBroadcastState state);

// icecast://USER:PASSWORD@HOST:PORT/MOUNT or shoutcast://USER:PASSWORD@HOST:PORT
// (user, password and port optional; %XX escapes decoded in user and password).
// Nullopt with *error set for anything else.
std::optional<TBroadcastSettings> ParseBroadcastUrl(const std::string& url, std::string* error);
// Empty when the settings can be used, else what is wrong.
std::string CheckBroadcastSettings(const TBroadcastSettings& settings);

class TBroadcaster final : public TMasterTap {
 public:
  explicit TBroadcaster(int32_t ringBytes = kBroadcastRingBytes);
  ~TBroadcaster() override;  // stops
  TBroadcaster(const TBroadcaster&) = delete;
  TBroadcaster& operator=(const TBroadcaster&) = delete;

  // Starts the connection thread (stopping a running one first). False, with
  // *error and nothing started, for unusable settings.
  bool Start(const TBroadcastSettings& settings, std::string* error);
  // Ends the broadcast at once (State() is Off from here). The thread sends
  // the encoder's last pages and closes on its own (within 2 s); the next
  // Start, or Join, waits for it.
  void Stop();
  // Waits for a stopped broadcast's thread to end.
  void Join();
  // Stop when on (or trying), otherwise Start. Returns whether it is now on.
  bool Toggle(const TBroadcastSettings& settings, std::string* error);
  // On: started and not stopped, whatever the connection's state.
  bool On() const noexcept { return on_.load(std::memory_order_acquire); }

  // Audio thread: one master block (while live; ignored otherwise).
  void Feed(const int16_t* master, int32_t bytes) noexcept override;

  TBroadcastState State() const noexcept {
    return On() ? state_.load(std::memory_order_acquire) : TBroadcastState::Off;
  }
  // Frames of master audio that reached the encoder while live, and those
  // dropped because the network (or a starved thread) could not keep up.
  int64_t SentFrames() const noexcept { return sentFrames_.load(std::memory_order_acquire); }
  int64_t DroppedFrames() const noexcept;
  // Connection attempts since Start, and successful ones.
  int32_t Attempts() const noexcept { return attempts_.load(std::memory_order_acquire); }
  int32_t Connections() const noexcept { return connections_.load(std::memory_order_acquire); }
  // While waiting to retry: the wait in seconds (1, 2, 4, 4 …), else 0.
  int32_t RetryDelaySeconds() const noexcept { return retryDelay_.load(std::memory_order_acquire); }
  // The last error ("" none): the fatal one in the Error state, else the
  // reason of the last lost or failed connection.
  std::string ErrorText() const;
  // One line for the window and `report`: "off", "connecting to HOST:PORT",
  // "live: MOUNT, FORMAT KBPS kbit/s", "retrying in N s: REASON", "error: REASON".
  std::string StatusText() const;

  // The stream's "now playing" ("Artist – Title"); sent when live, and again
  // after each reconnection. Same text again: nothing sent.
  void SetNowPlaying(const std::string& text);
  std::string NowPlaying() const;
  // Metadata updates the server accepted.
  int32_t MetadataSent() const noexcept { return metadataSent_.load(std::memory_order_acquire); }

  // Bytes held for the broadcast outside libshout: the ring and the thread's scratch.
  int64_t MemoryBytes() const noexcept;

 private:
  class TSession;
  void Run(TBroadcastSettings settings);
  // Waits up to ms for a stop; true when stopping.
  bool WaitStop(int32_t ms);
  void SetError(const std::string& text);

  TBufferSmall ring_;
  std::unique_ptr<int16_t[]> scratch_;
  int32_t scratchFrames_;
  std::thread thread_;
  std::mutex mutex_;  // texts, stop flag
  mutable std::mutex textMutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  std::string errorText_, nowPlaying_, statusTarget_;
  uint64_t nowPlayingGeneration_ = 0;

  std::atomic<bool> on_{false};
  std::atomic<bool> feeding_{false};
  std::atomic<TBroadcastState> state_{TBroadcastState::Off};
  std::atomic<int64_t> sentFrames_{0}, stallDropped_{0}, overflowDropped_{0};
  std::atomic<int32_t> attempts_{0}, connections_{0}, retryDelay_{0}, metadataSent_{0};
};

}  // namespace zonda
