/*
 * Turns two snapshots of the stream's bucketed timing counters into a percentile. The growth of
 * each bucket between the snapshots forms the interval's histogram, which is then walked from the
 * first bucket up.
 */
#include "frame/timing_percentile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavrel {
namespace {

// The counters only grow; a reading that went back counts as nothing.
uint64_t Grown(uint64_t before, uint64_t after) { return after >= before ? after - before : 0; }

}  // namespace

double TimingPercentileMs(const TavTimingCounts& before, const TavTimingCounts& after, double p) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < TAV_TIMING_BUCKETS; ++i) total += Grown(before.counts[i], after.counts[i]);
  if (total == 0) return 0.0;
  // For 10 samples and p = 0.95 the rank is ceil(9.5) = 10, the last sample. p = 0 still gives
  // rank 1, the first bucket that grew.
  const auto rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(p * static_cast<double>(total))));
  uint64_t seen = 0;
  for (uint32_t i = 0; i < TAV_TIMING_BUCKETS; ++i) {
    seen += Grown(before.counts[i], after.counts[i]);
    if (seen >= rank) return tav_timing_bucket_ms(i);
  }
  return tav_timing_bucket_ms(TAV_TIMING_BUCKETS - 1);
}

}  // namespace tavrel
