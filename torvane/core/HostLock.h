#pragma once
// The two locks of one effect host, neither of them a mutex.
//
// THostLock: the main thread's operations (property pages, tab changes,
// unload) take it, one at a time. The audio thread never touches it, so
// whatever the main thread does under it never keeps a block from being
// processed.
//
// TAudioGate: keeps the plug-in's instances alive while the audio thread is
// inside a block. The audio thread only tries it and never waits; the main
// thread closes it once, when the host goes, waiting at most for the block in
// progress. After Close no block enters again.
//
//   if (!host.Gate.Enter()) return 0;          // audio: the host is going
//   ... run the plug-in ...;  host.Gate.Leave();
//   host.Gate.Close();                         // main, at unload: then free
//   THostLockGuard hold(host.Lock);            // main: pages, tabs
#include <atomic>
#include <thread>

namespace zonda {

class THostLock {
 public:
  bool TryLock() noexcept { return !taken_.test_and_set(std::memory_order_acquire); }
  void Lock() noexcept {
    while (taken_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void Unlock() noexcept { taken_.clear(std::memory_order_release); }

 private:
  std::atomic_flag taken_;  // clear at construction (C++20)
};

class THostLockGuard {
 public:
  explicit THostLockGuard(THostLock& lock) : lock_(lock) { lock_.Lock(); }
  ~THostLockGuard() { lock_.Unlock(); }
  THostLockGuard(const THostLockGuard&) = delete;
  THostLockGuard& operator=(const THostLockGuard&) = delete;

 private:
  THostLock& lock_;
};

class TAudioGate {
 public:
  // Audio thread; never waits. False once the gate is closed (or while
  // another audio caller is inside the same host).
  bool Enter() noexcept { return !inside_.test_and_set(std::memory_order_acquire); }
  void Leave() noexcept { inside_.clear(std::memory_order_release); }
  // Main thread: waits for the block in progress, then keeps every later one out.
  void Close() noexcept {
    while (inside_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }

 private:
  std::atomic_flag inside_;  // clear at construction (C++20)
};

}  // namespace zonda
