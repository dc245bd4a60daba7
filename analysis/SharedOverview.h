#pragma once
// TSharedOverview: a track overview handed from the thread that builds it
// (a deck worker) to the threads that draw it, without a lock: one writer
// publishes the points it has finished, readers copy them whenever they like
// and see a consistent copy (a copy the writer changed meanwhile is taken
// again).
//
//   shared.Clear();                       // writer: a new track
//   shared.Publish(overview);             // writer: after each fed chunk
//   uint32_t v = shared.Version();        // reader: changed since last time?
//   int32_t n = shared.Read(points);      // reader: the filled points, 0..n-1
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "analysis/TrackOverview.h"

namespace zonda {

class TSharedOverview {
 public:
  // Writer: nothing shown (a new track begins).
  void Clear() {
    version_.fetch_add(1, std::memory_order_acq_rel);
    filled_.store(0, std::memory_order_release);
    complete_.store(false, std::memory_order_release);
    version_.fetch_add(1, std::memory_order_acq_rel);
  }
  // Writer: the points of `overview` finished so far (the ones before
  // `from` are already published for this track).
  void Publish(const TTrackOverview& overview, int32_t from = 0) {
    version_.fetch_add(1, std::memory_order_acq_rel);
    const int32_t n = overview.Filled();
    for (int32_t i = std::max(from, 0); i < n; ++i)
      points_[static_cast<size_t>(i)].store(overview.Points()[static_cast<size_t>(i)].Pack(), std::memory_order_relaxed);
    filled_.store(n, std::memory_order_release);
    complete_.store(overview.Complete(), std::memory_order_release);
    version_.fetch_add(1, std::memory_order_acq_rel);
  }
  // Any thread: changes with every Clear and Publish.
  uint32_t Version() const { return version_.load(std::memory_order_acquire); }
  int32_t Filled() const { return filled_.load(std::memory_order_acquire); }
  bool Complete() const { return complete_.load(std::memory_order_acquire); }
  // Any thread but audio: the filled points into `out` (resized to
  // kTrackOverviewPoints, the rest zero); returns how many are filled. `version`
  // receives the version the copy belongs to.
  int32_t Read(std::vector<TOverviewPoint>& out, uint32_t* version = nullptr) const {
    out.resize(kTrackOverviewPoints);
    for (int attempt = 0;; ++attempt) {
      const uint32_t before = version_.load(std::memory_order_acquire);
      const int32_t n = filled_.load(std::memory_order_acquire);
      for (int32_t i = 0; i < kTrackOverviewPoints; ++i)
        out[static_cast<size_t>(i)] =
            i < n ? TOverviewPoint::Unpack(points_[static_cast<size_t>(i)].load(std::memory_order_relaxed))
                  : TOverviewPoint{};
      std::atomic_thread_fence(std::memory_order_acquire);
      const uint32_t after = version_.load(std::memory_order_relaxed);
      // Odd: a publish was under way; a changed version: the copy may be mixed.
      if ((before == after && before % 2 == 0) || attempt >= 100) {
        if (version != nullptr) *version = before;
        return n;
      }
    }
  }

 private:
  std::array<std::atomic<uint32_t>, kTrackOverviewPoints> points_{};
  std::atomic<int32_t> filled_{0};
  std::atomic<bool> complete_{false};
  std::atomic<uint32_t> version_{0};
};

}  // namespace zonda
