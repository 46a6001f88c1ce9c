// The running estimate of the time from xrWaitFrame's return to the frame
// being shown: the median time from a frame's submission to its last
// datagram sent over the last second, plus the headset's share (network,
// decode and display).
#pragma once

#include <tav/tav_stream.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace tavrel {

// Lock rule: none; owned by the frame loop and called only from xrWaitFrame
// (the frame loop serialises it); the estimate in force is published to an
// atomic for the statistics writer.
class DisplayTimeEstimate {
 public:
  static constexpr int64_t kWindowNs = 1'000'000'000;

  explicit DisplayTimeEstimate(int64_t client_latency_ns) : client_latency_ns_(client_latency_ns) {}

  // counters: the process's submit-to-sent totals read at now_ns (none while
  // unreadable). Every second the median of the second's frames replaces the
  // measured part; a second without frames keeps it. Returns the estimate.
  int64_t Update(int64_t now_ns, const TavTimingCounts* counters);
  int64_t EstimateNs() const { return measured_ns_ + client_latency_ns_; }
  // Whether Update at now_ns takes a reading of the counters: the first
  // time, then once a window; other calls may pass none.
  bool WantsCounters(int64_t now_ns) const { return !window_start_ns_ || now_ns - *window_start_ns_ >= kWindowNs; }

 private:
  const int64_t client_latency_ns_;
  int64_t measured_ns_ = 0;
  std::optional<int64_t> window_start_ns_;
  TavTimingCounts window_start_counts_{};
};

// The estimate in force for the statistics file: milliseconds, or a negative
// number while the fixed horizon is in force or no session waits for frames.
std::atomic<double>& ProcessDisplayEstimateMs();

}  // namespace tavrel
