/*
 * Summarises the collected millisecond samples into one log line and empties them; sorting first
 * lets p95 and max be read by index.
 */
#include "transport/gap_stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace tavsrv::transport {

std::string GapStats::summarise_and_clear() {
  std::sort(samples_.begin(), samples_.end());
  const size_t n = samples_.size();
  const double average = n == 0 ? 0.0 : std::accumulate(samples_.begin(), samples_.end(), 0.0) / double(n);
  // The index is floor(0.95 n) capped at n - 1: n = 20 gives 19, the maximum, and n = 100 gives
  // 95.
  const double p95 = n == 0 ? 0.0 : samples_[std::min(n - 1, static_cast<size_t>(0.95 * double(n)))];
  const double max = n == 0 ? 0.0 : samples_.back();
  // Counts samples strictly above the limit, so a gap of exactly 50 ms is not counted.
  const auto above = [&](double limit) { return std::count_if(samples_.begin(), samples_.end(), [&](double v) { return v > limit; }); };
  std::string text = fmt::format("avg={:.2f}ms p95={:.2f}ms max={:.2f}ms gaps_gt50={} gaps_gt100={} n={}", average, p95,
                                 max, above(50.0), above(100.0), n);
  samples_.clear();
  return text;
}

}  // namespace tavsrv::transport
