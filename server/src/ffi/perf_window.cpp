/*
 * Collects the send path's per-frame timings and pool drops into a window. Once at least a second
 * has passed and the window holds a frame, it writes one line with the averages, the 95th
 * percentile of totals, the frame count and the drops, then starts a new window. add and add_drop
 * feed the window, and flush decides when to write.
 */
#include "ffi/perf_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "diag/diag_log.h"

namespace tavsrv::ffi {

double percentile95(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // The values are sorted first. For n = 10 this picks index floor(9.5) = 9, the largest value;
  // for n = 100 it picks index 95.
  return values[std::min(n - 1, static_cast<size_t>(std::floor(0.95 * double(n))))];
}

PerfWindow::PerfWindow(Clock::time_point start, Output output)
    : output_(output ? std::move(output) : Output([](std::string_view line) { diag::diag_log(line); })),
      start_(start) {
  totals_.reserve(256);
}

void PerfWindow::add(const FrameTimings& t) {
  sums_.dequeue += t.dequeue;
  sums_.conv += t.conv;
  sums_.gpu += t.gpu;
  sums_.sched += t.sched;
  sums_.wait += t.wait;
  sums_.encode += t.encode;
  sums_.total += t.total;
  totals_.push_back(t.total);
}

void PerfWindow::flush(Clock::time_point now) {
  // A window that has drops but no frames stays open, so those drops are reported in the next line
  // that has frames.
  if (totals_.empty() || now - start_ < std::chrono::seconds(1)) return;
  const double n = double(totals_.size());
  output_(fmt::format(
      "[ServerBuild] kest-perf: dequeue={:.2f} conv={:.2f} (gpu={:.2f} sched={:.2f} wait={:.2f}) encode={:.2f} "
      "total={:.2f}ms avg | total p95={:.2f}ms (n={}, drops={})",
      sums_.dequeue / n, sums_.conv / n, sums_.gpu / n, sums_.sched / n, sums_.wait / n, sums_.encode / n,
      sums_.total / n, percentile95(totals_), totals_.size(), drops_));
  start_ = now;
  sums_ = {};
  totals_.clear();
  drops_ = 0;
}

}  // namespace tavsrv::ffi
