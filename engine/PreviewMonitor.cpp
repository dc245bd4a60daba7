#include "engine/PreviewMonitor.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "decoding/DataProvider.h"
#include "decoding/core/AudioReadError.h"
#include "decoding/core/WaveFormat.h"
#include "platform/ThreadRole.h"

namespace zonda {

TPreviewMonitor::TPreviewMonitor()
    : provider_(std::make_unique<TDataProvider>()), staging_(std::make_unique<uint8_t[]>(kPreviewPieceBytes)) {
  ready_.store(true, std::memory_order_release);
}

TPreviewMonitor::~TPreviewMonitor() {
  ready_.store(false, std::memory_order_release);
  playing_.store(false, std::memory_order_release);
  readPosition_ = 0;
  provider_->Close();
}

int32_t TPreviewMonitor::PCMLength() const noexcept { return provider_->PCMLength(); }

void TPreviewMonitor::StopAndEmpty() noexcept {
  // seq_cst pairs with ReadPreview: a read that starts after this store sees
  // the player stopped; one that started before is waited for.
  playing_.store(false, std::memory_order_seq_cst);
  const uint32_t epoch = readEpoch_.load(std::memory_order_seq_cst);
  if ((epoch & 1u) != 0) {
    while (readEpoch_.load(std::memory_order_seq_cst) == epoch) std::this_thread::yield();
  }
  ring_.Clear();
  endQueued_.store(false, std::memory_order_release);
}

int32_t TPreviewMonitor::HeardSecond() noexcept {
  const int32_t heard = readPosition_ - (ring_.BufferSize() - ring_.FreeBytes());
  return heard > 0 ? heard / kDeckBytesPerSecond : 0;
}

int32_t TPreviewMonitor::Open(const std::string& fileName) {
  if (!Ready()) return 0;
  StopAndEmpty();
  provider_->Close();
  int32_t length = 0;
  if (provider_->Open(fileName)) length = provider_->PCMLength();
  readPosition_ = 0;
  if (length != 0) {
    playing_.store(true, std::memory_order_release);
    Refill();
  }
  return length;
}

void TPreviewMonitor::JumpToSecond(int32_t second) {
  if (!Ready() || !PreviewPlaying()) return;
  const int64_t length = provider_->PCMLength();
  int64_t p = int64_t(second < 0 ? 0 : second) * kDeckBytesPerSecond;
  if (p + kPreviewPieceBytes > length) p = length - kPreviewPieceBytes;
  if (p < 0) p = 0;
  readPosition_ = int32_t(p);
  StopAndEmpty();
  playing_.store(true, std::memory_order_release);
  Refill();
}

void TPreviewMonitor::Refill() {
  if (!Ready() || !PreviewPlaying()) return;
  if (ring_.FreeBytes() <= kPreviewPieceBytes) return;
  // A whole piece, or the rest of the file in whole frames.
  const int64_t left = int64_t(provider_->PCMLength()) - readPosition_;
  const int32_t piece = int32_t(std::min<int64_t>(left, kPreviewPieceBytes)) / 4 * 4;
  if (piece <= 0) return;
  std::memset(staging_.get(), 0, size_t(piece));
  try {
    provider_->ReadPCM(readPosition_, staging_.get(), piece);
  } catch (const EAudioReadError&) {
    // The reader gave up on this file: the preview falls silent until the next Open.
    playing_.store(false, std::memory_order_release);
    return;
  }
  ring_.Write(staging_.get(), piece);
  readPosition_ += piece;
  if (int64_t(readPosition_) + 4 > int64_t(provider_->PCMLength())) endQueued_.store(true, std::memory_order_release);
}

void TPreviewMonitor::ReadPreview(int16_t* destination, int32_t bytes) noexcept {
  ZONDA_EXPECT_NOT_ON(TThreadRole::Main);
  ZONDA_EXPECT_NOT_ON(TThreadRole::Worker);
  if (destination == nullptr || bytes <= 0) return;
  readEpoch_.fetch_add(1, std::memory_order_seq_cst);
  int32_t played = 0;
  if (playing_.load(std::memory_order_seq_cst)) {
    // The end flag first: once it is seen, everything the file has is in the ring.
    const bool end = endQueued_.load(std::memory_order_acquire);
    const int32_t held = ring_.UsedBytes();
    if (held > bytes) {
      if (ring_.Read(destination, bytes)) played = bytes;
    } else if (held > 0 && end) {
      // The file's last frames: nothing more will come to fill the block.
      const int32_t tail = held / 4 * 4;
      if (tail > 0 && ring_.Read(destination, tail)) played = tail;
    }
  }
  readEpoch_.fetch_add(1, std::memory_order_release);
  if (played < bytes) std::memset(reinterpret_cast<uint8_t*>(destination) + played, 0, size_t(bytes - played));
}

}  // namespace zonda
