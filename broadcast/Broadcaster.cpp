#include "broadcast/Broadcaster.h"

#include <shout/shout.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>

#include <pthread.h>

#include "encoding/AudioEncoder.h"
#include "platform/ThreadPriority.h"

namespace zonda {

namespace {

constexpr int32_t kFrameBytes = 4;
constexpr int32_t kChunkFrames = 4410;  // 100 ms: the most one Encode call takes
constexpr int32_t kTickMs = 20;
constexpr int32_t kStopFlushMs = 2000;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// %XX escapes; false for a broken one.
bool PercentDecode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
      return false;
    }
    out->push_back(char(std::stoi(in.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return true;
}

TRecordFormat EncoderFormat(TBroadcastFormat f) {
  switch (f) {
    case TBroadcastFormat::Vorbis: return TRecordFormat::Vorbis;
    case TBroadcastFormat::Opus: return TRecordFormat::Opus;
    case TBroadcastFormat::Mp3: break;
  }
  return TRecordFormat::Mp3;
}

// Vorbis takes a quality, not a bit rate: the nearest quality for a bit rate at
// 44.1 kHz stereo (q0 ≈ 64, q3 ≈ 112, q5 ≈ 160, q8 ≈ 256, q10 ≈ 500 kbit/s).
int32_t VorbisQualityFor(int32_t kbps) {
  static constexpr int32_t kRates[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};
  int32_t q = 0;
  for (int32_t i = 0; i < 11; ++i) {
    if (kbps >= kRates[i]) q = i;
  }
  return q;
}

const char* ShoutErrorName(int rc) {
  switch (rc) {
    case SHOUTERR_NOCONNECT: return "could not connect";
    case SHOUTERR_NOLOGIN: return "the server refused the login (wrong password, user or mount, or the mount is in use)";
    case SHOUTERR_SOCKET: return "the connection was lost";
    case SHOUTERR_MALLOC: return "out of memory";
    case SHOUTERR_UNSUPPORTED: return "the server or protocol does not support this format";
    case SHOUTERR_INSANE: return "unusable connection settings";
    default: return "connection error";
  }
}

// The encoder's output goes straight into libshout's queue (never blocking).
class TShoutSink final : public TEncodedSink {
 public:
  explicit TShoutSink(shout_t* shout) : shout_(shout) {}
  bool Write(const uint8_t* data, size_t bytes) override {
    if (bytes == 0) return true;
    const int rc = shout_send(shout_, data, bytes);
    if (rc == SHOUTERR_SUCCESS || rc == SHOUTERR_BUSY) return true;
    failed_ = rc;
    return false;
  }
  int Failed() const { return failed_; }

 private:
  shout_t* shout_;
  int failed_ = 0;
};

}  // namespace

std::optional<TBroadcastFormat> BroadcastFormatFromName(const std::string& name) {
  const std::string n = Lower(name);
  if (n == "mp3") return TBroadcastFormat::Mp3;
  if (n == "ogg" || n == "vorbis") return TBroadcastFormat::Vorbis;
  if (n == "opus") return TBroadcastFormat::Opus;
  return std::nullopt;
}

const char* BroadcastFormatName(TBroadcastFormat format) {
  switch (format) {
    case TBroadcastFormat::Vorbis: return "ogg";
    case TBroadcastFormat::Opus: return "opus";
    case TBroadcastFormat::Mp3: break;
  }
  return "mp3";
}

const char* BroadcastStateName(TBroadcastState state) {
  switch (state) {
    case TBroadcastState::Connecting: return "connecting";
    case TBroadcastState::Live: return "live";
    case TBroadcastState::Error: return "error";
    case TBroadcastState::Off: break;
  }
  return "off";
}

std::optional<TBroadcastSettings> ParseBroadcastUrl(const std::string& url, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<TBroadcastSettings> {
    if (error) *error = "broadcast address \"" + url + "\": " + why;
    return std::nullopt;
  };
  TBroadcastSettings s;
  std::string rest;
  const std::string lower = Lower(url);
  if (lower.rfind("icecast://", 0) == 0) {
    rest = url.substr(10);
  } else if (lower.rfind("shoutcast://", 0) == 0) {
    s.protocol = TBroadcastProtocol::Shoutcast;
    rest = url.substr(12);
  } else {
    return fail("expected icecast://USER:PASSWORD@HOST:PORT/MOUNT or shoutcast://…");
  }
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  s.mount = slash == std::string::npos ? std::string("/") : rest.substr(slash);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string credentials = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const size_t colon = credentials.find(':');
    std::string user = credentials.substr(0, colon);
    std::string password = colon == std::string::npos ? std::string() : credentials.substr(colon + 1);
    if (!PercentDecode(user, &s.user) || !PercentDecode(password, &s.password)) {
      return fail("broken %-escape in the user or password");
    }
    if (s.user.empty()) s.user = "source";
  }
  const size_t colon = authority.rfind(':');
  s.host = authority.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) {
      return fail("the port must be a number");
    }
    s.port = std::stoi(port);
  }
  const std::string problem = CheckBroadcastSettings(s);
  if (!problem.empty()) return fail(problem);
  return s;
}

std::string CheckBroadcastSettings(const TBroadcastSettings& s) {
  if (s.host.empty()) return "no server host";
  if (s.port < 1 || s.port > 65535) return "the port must be 1..65535";
  if (s.protocol == TBroadcastProtocol::Icecast && (s.mount.empty() || s.mount == "/")) {
    return "no mount point";
  }
  if (s.password.empty()) return "no password";
  if (s.bitrateKbps < 32 || s.bitrateKbps > 320) return "the bit rate must be 32..320 kbit/s";
  if (s.protocol == TBroadcastProtocol::Shoutcast && s.format != TBroadcastFormat::Mp3) {
    return "a Shoutcast server takes MP3 only";
  }
  for (const std::string* text : {&s.host, &s.mount, &s.user, &s.password, &s.name, &s.genre, &s.description}) {
    if (text->find_first_of("\r\n") != std::string::npos) return "a field holds a line break";
  }
  return {};
}

TBroadcaster::TBroadcaster(int32_t ringBytes)
    : ring_(ringBytes),
      scratch_(new int16_t[kChunkFrames * 2]),
      scratchFrames_(kChunkFrames) {}

TBroadcaster::~TBroadcaster() {
  Stop();
  Join();
}

bool TBroadcaster::Start(const TBroadcastSettings& settings, std::string* error) {
  Stop();
  Join();
  std::string problem = CheckBroadcastSettings(settings);
  if (problem.empty() && !MakeEncoder(EncoderFormat(settings.format))) problem = "no encoder for this format";
  if (!problem.empty()) {
    if (error) *error = problem;
    return false;
  }
  TBroadcastSettings s = settings;
  if (s.protocol == TBroadcastProtocol::Icecast && s.mount.front() != '/') s.mount.insert(0, "/");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    errorText_.clear();
    statusTarget_ = s.host + ":" + std::to_string(s.port) +
                    (s.protocol == TBroadcastProtocol::Icecast ? s.mount : std::string());
  }
  sentFrames_.store(0);
  stallDropped_.store(0);
  overflowDropped_.store(0);
  attempts_.store(0);
  connections_.store(0);
  retryDelay_.store(0);
  metadataSent_.store(0);
  state_.store(TBroadcastState::Connecting, std::memory_order_release);
  on_.store(true, std::memory_order_release);
  thread_ = std::thread([this, s] { Run(s); });
  return true;
}

void TBroadcaster::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  feeding_.store(false, std::memory_order_release);
  on_.store(false, std::memory_order_release);
  retryDelay_.store(0);
}

void TBroadcaster::Join() {
  if (thread_.joinable()) thread_.join();
}

bool TBroadcaster::Toggle(const TBroadcastSettings& settings, std::string* error) {
  if (On()) {
    Stop();
    return false;
  }
  return Start(settings, error);
}

void TBroadcaster::Feed(const int16_t* master, int32_t bytes) noexcept {
  if (!feeding_.load(std::memory_order_acquire) || bytes <= 0) return;
  if (!ring_.Write(master, bytes)) overflowDropped_.fetch_add(bytes / kFrameBytes, std::memory_order_relaxed);
}

int64_t TBroadcaster::DroppedFrames() const noexcept {
  return stallDropped_.load(std::memory_order_acquire) + overflowDropped_.load(std::memory_order_acquire);
}

std::string TBroadcaster::ErrorText() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return errorText_;
}

std::string TBroadcaster::StatusText() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  switch (State()) {
    case TBroadcastState::Off: return "off";
    case TBroadcastState::Live: return "live: " + statusTarget_;
    case TBroadcastState::Error: return "error: " + errorText_;
    case TBroadcastState::Connecting: break;
  }
  const int32_t delay = RetryDelaySeconds();
  if (delay > 0) return "retrying in " + std::to_string(delay) + " s: " + errorText_;
  return "connecting to " + statusTarget_;
}

void TBroadcaster::SetNowPlaying(const std::string& text) {
  std::lock_guard<std::mutex> lock(textMutex_);
  if (text == nowPlaying_) return;
  nowPlaying_ = text;
  ++nowPlayingGeneration_;
}

std::string TBroadcaster::NowPlaying() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return nowPlaying_;
}

int64_t TBroadcaster::MemoryBytes() const noexcept {
  return int64_t(ring_.BufferSize()) + int64_t(scratchFrames_) * kFrameBytes;
}

bool TBroadcaster::WaitStop(int32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_; });
  return stopRequested_;
}

void TBroadcaster::SetError(const std::string& text) {
  std::lock_guard<std::mutex> lock(textMutex_);
  errorText_ = text;
}

void TBroadcaster::Run(TBroadcastSettings s) {
  // Below the audio and deck threads: the 2-second ring absorbs any wait.
  SetCurrentThreadName("zonda-broadcast");
  SetCurrentThreadPriority(TThreadPriority::BelowNormal);
  // A write on a socket the server closed raises SIGPIPE in the writing
  // thread; blocked here, the write fails with EPIPE and the connection is
  // retried instead of the program ending.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  static std::once_flag shoutInit;
  std::call_once(shoutInit, [] { shout_init(); });

  const bool ogg = s.format != TBroadcastFormat::Mp3;
  const std::string bitrate = std::to_string(s.bitrateKbps);
  // libshout's queue beyond this means the server is not keeping up.
  const ssize_t queueLimit = std::max<ssize_t>(16384, ssize_t(s.bitrateKbps * 125 * kBroadcastQueueSeconds));
  int32_t delay = 1;
  while (true) {
    state_.store(TBroadcastState::Connecting, std::memory_order_release);
    retryDelay_.store(0, std::memory_order_release);
    attempts_.fetch_add(1, std::memory_order_acq_rel);
    shout_t* shout = shout_new();
    if (shout == nullptr) {
      SetError("out of memory");
      state_.store(TBroadcastState::Error, std::memory_order_release);
      return;
    }
    shout_set_host(shout, s.host.c_str());
    shout_set_port(shout, static_cast<unsigned short>(s.port));
    shout_set_user(shout, s.user.c_str());
    shout_set_password(shout, s.password.c_str());
    shout_set_agent(shout, "Zonda");
    shout_set_protocol(shout, s.protocol == TBroadcastProtocol::Shoutcast ? SHOUT_PROTOCOL_ICY : SHOUT_PROTOCOL_HTTP);
    if (s.protocol == TBroadcastProtocol::Icecast) shout_set_mount(shout, s.mount.c_str());
    shout_set_content_format(shout, ogg ? SHOUT_FORMAT_OGG : SHOUT_FORMAT_MP3, SHOUT_USAGE_AUDIO, nullptr);
    if (!s.name.empty()) shout_set_meta(shout, SHOUT_META_NAME, s.name.c_str());
    if (!s.genre.empty()) shout_set_meta(shout, SHOUT_META_GENRE, s.genre.c_str());
    if (!s.description.empty()) shout_set_meta(shout, SHOUT_META_DESCRIPTION, s.description.c_str());
    shout_set_audio_info(shout, SHOUT_AI_BITRATE, bitrate.c_str());
    shout_set_audio_info(shout, SHOUT_AI_SAMPLERATE, "44100");
    shout_set_audio_info(shout, SHOUT_AI_CHANNELS, "2");
    shout_set_nonblocking(shout, SHOUT_BLOCKING_NONE);

    bool stopping = false;
    int rc = shout_open(shout);
    while (rc == SHOUTERR_BUSY || rc == SHOUTERR_RETRY || rc == SHOUTERR_UNCONNECTED) {
      if (WaitStop(10)) {
        stopping = true;
        break;
      }
      rc = shout_get_connected(shout);
    }

    std::string reason;
    bool fatal = false;
    if (!stopping && (rc == SHOUTERR_SUCCESS || rc == SHOUTERR_CONNECTED)) {
      connections_.fetch_add(1, std::memory_order_acq_rel);
      delay = 1;
      // Live: encode what the mixer hands over until stopped or the server is lost.
      TShoutSink sink(shout);
      std::unique_ptr<TAudioEncoder> encoder = MakeEncoder(EncoderFormat(s.format));
      TEncoderSettings es;
      es.quality = s.format == TBroadcastFormat::Vorbis ? VorbisQualityFor(s.bitrateKbps) : s.bitrateKbps;
      es.title = s.name;
      std::string encoderError;
      if (!encoder || !encoder->Start(es, sink, &encoderError)) {
        reason = "the encoder did not start" + (encoderError.empty() ? std::string() : ": " + encoderError);
        fatal = true;
      } else {
        ring_.Clear();
        feeding_.store(true, std::memory_order_release);
        state_.store(TBroadcastState::Live, std::memory_order_release);
        uint64_t metadataGeneration = 0;
        static const uint8_t kNothing = 0;
        while (!(stopping = WaitStop(kTickMs))) {
          // "Now playing": after each change and after each (re)connection.
          std::string song;
          bool newSong = false;
          {
            std::lock_guard<std::mutex> lock(textMutex_);
            if (nowPlayingGeneration_ != metadataGeneration && !nowPlaying_.empty()) {
              song = nowPlaying_;
              newSong = true;
            }
            metadataGeneration = nowPlayingGeneration_;
          }
          if (newSong) {
            shout_metadata_t* meta = shout_metadata_new();
            if (meta != nullptr) {
              if (shout_metadata_add(meta, "song", song.c_str()) == SHOUTERR_SUCCESS &&
                  shout_set_metadata_utf8(shout, meta) == SHOUTERR_SUCCESS) {
                metadataSent_.fetch_add(1, std::memory_order_acq_rel);
              }
              shout_metadata_free(meta);
            }
          }
          // Push what libshout still holds; a lost server shows here.
          int sendRc = shout_send(shout, &kNothing, 0);
          if (sendRc != SHOUTERR_SUCCESS && sendRc != SHOUTERR_BUSY) {
            reason = ShoutErrorName(SHOUTERR_SOCKET);
            break;
          }
          const bool stalled = shout_queuelen(shout) > queueLimit;
          bool failed = false;
          while (true) {
            const int32_t frames = std::min(ring_.UsedBytes() / kFrameBytes, scratchFrames_);
            if (frames <= 0 || !ring_.Read(scratch_.get(), frames * kFrameBytes)) break;
            if (stalled) {
              // The server does not keep up: the oldest audio goes, so the
              // stream resumes with the newest when it takes data again.
              stallDropped_.fetch_add(frames, std::memory_order_acq_rel);
              continue;
            }
            if (!encoder->Encode(scratch_.get(), frames)) {
              failed = true;
              break;
            }
            sentFrames_.fetch_add(frames, std::memory_order_acq_rel);
          }
          if (failed) {
            reason = sink.Failed() != 0 ? ShoutErrorName(sink.Failed()) : "the encoder failed";
            fatal = sink.Failed() == 0;
            break;
          }
        }
        feeding_.store(false, std::memory_order_release);
        if (stopping) {
          // The encoder's last pages, and what libshout still holds, go out
          // before the connection closes (for at most kStopFlushMs).
          encoder->Finish();
          for (int32_t waited = 0; waited < kStopFlushMs && shout_queuelen(shout) > 0; waited += 10) {
            const int flushRc = shout_send(shout, &kNothing, 0);
            if (flushRc != SHOUTERR_SUCCESS && flushRc != SHOUTERR_BUSY) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }
      }
    } else if (!stopping) {
      reason = ShoutErrorName(rc);
      fatal = rc == SHOUTERR_NOLOGIN || rc == SHOUTERR_UNSUPPORTED || rc == SHOUTERR_INSANE;
    }
    shout_close(shout);
    shout_free(shout);
    if (stopping) return;

    SetError(reason);
    if (fatal) {
      state_.store(TBroadcastState::Error, std::memory_order_release);
      return;
    }
    state_.store(TBroadcastState::Connecting, std::memory_order_release);
    retryDelay_.store(delay, std::memory_order_release);
    if (WaitStop(delay * 1000)) return;
    delay = std::min(delay * 2, kBroadcastMaxRetrySeconds);
  }
}

}  // namespace zonda
