/*
 * Keeps the display-time estimate as a measured median plus a fixed client latency, sampling the
 * timing counters once a second.
 */
#include "frame/display_time_estimate.h"

#include <cmath>

#include "frame/timing_percentile.h"

namespace tavrel {

int64_t DisplayTimeEstimate::Update(int64_t now_ns, const TavTimingCounts* counters) {
  if (counters == nullptr || !WantsCounters(now_ns)) return EstimateNs();
  if (window_start_ns_) {
    const double p50_ms = TimingPercentileMs(window_start_counts_, *counters, 0.50);
    // A window with no frames gives no positive median, so the previous measurement stays.
    if (p50_ms > 0.0) measured_ns_ = static_cast<int64_t>(std::llround(p50_ms * 1e6));
  }
  window_start_ns_ = now_ns;
  window_start_counts_ = *counters;
  return EstimateNs();
}

std::atomic<double>& ProcessDisplayEstimateMs() {
  static std::atomic<double> estimate{-1.0};
  return estimate;
}

}  // namespace tavrel
