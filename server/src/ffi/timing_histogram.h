// A duration histogram that any thread adds to without a lock, in the
// buckets of TavTimingCounts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "tav/tav_stream.h"

namespace tavsrv::ffi {

class TimingHistogram {
 public:
  void add(double ms) { counts_[tav_timing_bucket(ms)].fetch_add(1, std::memory_order_relaxed); }
  void copy_to(TavTimingCounts* out) const;

 private:
  std::array<std::atomic<uint32_t>, TAV_TIMING_BUCKETS> counts_{};
};

}  // namespace tavsrv::ffi
