/*
 * Snapshots the lock-free bucket counters into a C-visible TavTimingCounts, reading each bucket
 * with a relaxed load, one bucket after another.
 */
#include "ffi/timing_histogram.h"

namespace tavsrv::ffi {

void TimingHistogram::copy_to(TavTimingCounts* out) const {
  for (size_t i = 0; i < counts_.size(); ++i) out->counts[i] = counts_[i].load(std::memory_order_relaxed);
}

}  // namespace tavsrv::ffi
