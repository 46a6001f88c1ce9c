// Per-second timing averages of the send path (diagnostics only).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavsrv::ffi {

struct FrameTimings {  // milliseconds
  double dequeue = 0, conv = 0, gpu = 0, sched = 0, wait = 0, encode = 0, total = 0;
};

class PerfWindow {
 public:
  using Clock = std::chrono::steady_clock;
  using Output = std::function<void(std::string_view)>;
  // output defaults to the server log.
  PerfWindow(Clock::time_point start, Output output = {});

  void add(const FrameTimings& t);
  void add_drop() { ++drops_; }
  // Writes the line and starts a new window when a second has passed and
  // the window holds a frame.
  void flush(Clock::time_point now);

 private:
  Output output_;
  Clock::time_point start_;
  FrameTimings sums_;
  std::vector<double> totals_;
  uint64_t drops_ = 0;
};

// The 95th percentile as the line reports it: index min(n-1, floor(0.95 n)) of the sorted values.
double percentile95(std::vector<double> values);

}  // namespace tavsrv::ffi
