/*
 * Keeps process-wide timing of the snapshot copies in one mutex-guarded record. Each commit raises
 * the in-flight count and its peak. Each completion lowers the count and adds its scheduling delay
 * and span to the current window. A snapshot reports ages and resets the peak, and a once-a-second
 * call turns the window into a log line and opens a new window.
 */
#include "swapchain/snapshot_copy_timing.h"

#include <fmt/format.h>

#include <mutex>

namespace tavrel {
namespace {

struct BlitTiming {
  std::mutex mutex;
  double last_commit = 0;
  double last_done = 0;
  double last_sched = 0;
  double last_span = 0;
  uint32_t in_flight = 0;
  uint32_t in_flight_max = 0;
  // The window of the once-a-second line.
  double window_start = 0;
  double sched_sum = 0;
  double span_sum = 0;
  uint64_t completed = 0;
};

BlitTiming& Timing() {
  static BlitTiming timing;
  return timing;
}

}  // namespace

MetalGpuSnapshot KestGetMetalGpuSnapshot(double now_seconds) {
  BlitTiming& t = Timing();
  std::lock_guard lock(t.mutex);
  MetalGpuSnapshot snapshot;
  // A stored time of 0 means no copy was noted yet, so the age keeps its -1 default.
  if (t.last_commit > 0) snapshot.last_commit_age_ms = (now_seconds - t.last_commit) * 1e3;
  if (t.last_done > 0) snapshot.last_done_age_ms = (now_seconds - t.last_done) * 1e3;
  snapshot.last_sched_ms = t.last_sched * 1e3;
  snapshot.last_span_ms = t.last_span * 1e3;
  snapshot.in_flight = t.in_flight;
  snapshot.in_flight_max = t.in_flight_max;
  // The peak is reset to the current count, so the next snapshot's maximum covers only the
  // interval since this one.
  t.in_flight_max = t.in_flight;
  return snapshot;
}

void KestNoteBlitCommitted(double commit_seconds) {
  BlitTiming& t = Timing();
  std::lock_guard lock(t.mutex);
  t.last_commit = commit_seconds;
  ++t.in_flight;
  if (t.in_flight > t.in_flight_max) t.in_flight_max = t.in_flight;
}

void KestNoteBlitCompleted(double commit_seconds, double start_seconds, double end_seconds) {
  BlitTiming& t = Timing();
  std::lock_guard lock(t.mutex);
  // Keeps the count from wrapping when a completion arrives without a matching commit.
  if (t.in_flight > 0) --t.in_flight;
  t.last_done = end_seconds;
  // Negative differences are clamped to 0; for example, start 1.000 s with commit 1.002 s gives a
  // delay of 0.
  t.last_sched = start_seconds > commit_seconds ? start_seconds - commit_seconds : 0.0;
  t.last_span = end_seconds > start_seconds ? end_seconds - start_seconds : 0.0;
  t.sched_sum += t.last_sched;
  t.span_sum += t.last_span;
  ++t.completed;
}

std::string KestTakeBlitTimingLineIfDue(double now_seconds) {
  BlitTiming& t = Timing();
  std::lock_guard lock(t.mutex);
  // The first call only opens the window.
  if (t.window_start == 0) t.window_start = now_seconds;
  // Requires a full second and at least one completion. For example, 4 completions with a
  // scheduling sum of 0.006 s give gpu-sched=1.50ms.
  if (now_seconds - t.window_start < 1.0 || t.completed == 0) return {};
  std::string line = fmt::format(
      "[ServerBuild] kest-perf: blit gpu-sched={:.2f}ms span={:.2f}ms avg (n={}) — sched = queued behind UE frame "
      "GPU",
      t.sched_sum * 1e3 / static_cast<double>(t.completed), t.span_sum * 1e3 / static_cast<double>(t.completed),
      t.completed);
  t.window_start = now_seconds;
  t.sched_sum = 0;
  t.span_sum = 0;
  t.completed = 0;
  return line;
}

}  // namespace tavrel
