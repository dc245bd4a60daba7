#pragma once
// TMasterTap: a consumer of the master output besides the device and the
// recorder (the live broadcast). The mixer hands it every master block on the
// audio thread; Feed must only copy into a lock-free ring (no allocation, no
// lock, no I/O) and return.
#include <cstdint>

namespace zonda {

class TMasterTap {
 public:
  virtual ~TMasterTap() = default;
  // Audio thread: one master block, 16-bit stereo interleaved (bytes / 4 frames).
  virtual void Feed(const int16_t* master, int32_t bytes) noexcept = 0;
};

}  // namespace zonda
