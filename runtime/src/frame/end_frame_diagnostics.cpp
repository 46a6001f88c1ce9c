/*
 * Gathers frame-loop counters and timings under one mutex in a process-wide instance and turns
 * them into once-a-second log lines. Frame-loop calls record begins, locates, submissions, sends
 * and the gap between successive xrEndFrame entries. TakeGapSummaryIfDue and TakeWindowIfDue each
 * keep their own one-second window, starting at their first call, and return the accumulated text
 * when it is due. GapWarning formats a single long gap together with the first cause GapCause
 * matches.
 */
#include "frame/end_frame_diagnostics.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace tavrel {
namespace {

constexpr int64_t kWindowNs = 1'000'000'000;
constexpr int64_t kGapNs = EndFrameDiagnostics::kGapWarningNs;

double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Age of an event at now in ms, -1 when it never happened.
double AgeMs(int64_t now, int64_t at) { return at == 0 ? -1.0 : Ms(now - at); }

// The element at floor((n - 1) * 0.95) of the sorted values.
double P95(std::vector<double> values) {
  // Takes its argument by value so sorting leaves the caller's vector alone; with 20 values the
  // index is floor(19 * 0.95) = 18, the second largest.
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(static_cast<double>(values.size() - 1) * 0.95)];
}

double Average(const std::vector<double>& values) {
  return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace

const char* EndFrameDiagnostics::GapCause(int64_t now, const GapContext& c) {
  // Causes are tried in order and the first match wins; a zero timestamp means the event never
  // happened and skips its test.
  if (c.wait_exit != 0 && c.begin_entry != 0 && c.begin_entry - c.wait_exit > kGapNs) return "A_WAIT_TO_BEGIN";
  if (c.begin_entry != 0 && now - c.begin_entry > kGapNs) return "B_BEGIN_TO_END";
  if (c.gpu_sched_ms > Ms(kGapNs)) return "C_GPU_QUEUE";
  return "D_UE_PACING_OR_PIPELINE_OVERLAP";
}

int64_t EndFrameDiagnostics::NoteEndEntry(int64_t now) {
  std::lock_guard lock(mutex_);
  ++ends_;
  const int64_t previous = last_end_entry_;
  last_end_entry_ = now;
  // The first entry has nothing to measure against and returns 0; entries at 100 ms and 133 ms
  // give 33 ms, which is also kept for the summary.
  if (previous == 0) return 0;
  gaps_ms_.push_back(Ms(now - previous));
  return now - previous;
}

std::string EndFrameDiagnostics::GapWarning(int64_t now, int64_t gap, const GapContext& c) {
  return fmt::format(
      "[ServerBuild] pre-end-gap end_delta={:.1f}ms first={} age_wait={:.1f}ms age_begin={:.1f}ms "
      "age_locate={:.1f}ms age_acquire={:.1f}ms age_imagewait={:.1f}ms age_release={:.1f}ms gpu_commit_age={:.1f}ms "
      "gpu_done_age={:.1f}ms gpu_sched={:.2f}ms gpu_span={:.2f}ms blits_inflight={} blits_inflight_max={}",
      Ms(gap), GapCause(now, c), AgeMs(now, c.last_wait), AgeMs(now, c.last_begin), AgeMs(now, c.last_locate),
      AgeMs(now, c.last_acquire), AgeMs(now, c.last_image_wait), AgeMs(now, c.last_release), c.gpu_commit_age_ms,
      c.gpu_done_age_ms, c.gpu_sched_ms, c.gpu_span_ms, c.blits_in_flight, c.blits_in_flight_max);
}

std::string EndFrameDiagnostics::TakeGapSummaryIfDue(int64_t now) {
  std::lock_guard lock(mutex_);
  if (gap_window_start_ == 0) gap_window_start_ = now;
  // With no gaps the window start stays put, so the summary comes at the next call that has gaps
  // and covers everything since.
  if (now - gap_window_start_ < kWindowNs || gaps_ms_.empty()) return {};
  gap_window_start_ = now;
  std::vector<double> gaps;
  // Swapping empties the stored gaps for the next window; gaps is non-empty here, so max_element
  // below has an element to dereference.
  gaps.swap(gaps_ms_);
  const auto over = [&](double limit) {
    return std::count_if(gaps.begin(), gaps.end(), [&](double g) { return g > limit; });
  };
  return fmt::format(
      "[ServerBuild] video-gap-summary stage=xrEndFrame-entry avg={:.2f}ms p95={:.2f}ms max={:.2f}ms gaps_gt50={} "
      "gaps_gt100={} n={}",
      Average(gaps), P95(gaps), *std::max_element(gaps.begin(), gaps.end()), over(50.0), over(100.0), gaps.size());
}

void EndFrameDiagnostics::NoteBegin() {
  std::lock_guard lock(mutex_);
  ++begins_;
}

void EndFrameDiagnostics::NoteLocate() {
  std::lock_guard lock(mutex_);
  ++locates_;
}

void EndFrameDiagnostics::NoteSubmitted(uint64_t left, uint64_t right, uint32_t quads, uint64_t first_quad,
                                        bool first_quad_drawn) {
  std::lock_guard lock(mutex_);
  ++window_frames_;
  // A zero left handle leaves the last pair and the distinct set as they were.
  if (left != 0) {
    last_left_ = left;
    last_right_ = right;
    distinct_.insert(left);
    distinct_.insert(right);
  }
  quads_ += quads;
  // Only the window's first quad swapchain is kept, along with whether it was drawn.
  if (quads > 0 && quad_swapchain_ == 0) quad_swapchain_ = first_quad, quad_swapchain_drawn_ = first_quad_drawn;
}

void EndFrameDiagnostics::NoteDroppedNoPose() {
  std::lock_guard lock(mutex_);
  ++dropped_no_pose_;
}

void EndFrameDiagnostics::NoteSent(bool multiple_locates, int64_t enqueue_ns) {
  std::lock_guard lock(mutex_);
  ++enqueued_;
  if (multiple_locates) ++multiple_locate_;
  enqueue_ms_.push_back(Ms(enqueue_ns));
}

bool EndFrameDiagnostics::TakeWindowIfDue(int64_t now, size_t live_swapchains, uint64_t mailbox_dropped,
                                          Lines* lines) {
  std::lock_guard lock(mutex_);
  if (window_start_ == 0) window_start_ = now;
  if (now - window_start_ < kWindowNs) return false;
  window_start_ = now;
  // The last left and right handles are not reset and carry into later windows.
  lines->swapchains = fmt::format(
      "[ServerBuild] kest-swap-diag: submitted projection swapchain L={} R={} distinct_this_window={} | quad_layers={} "
      "quad_swapchain={}{} | frames={} live={}",
      last_left_, last_right_, distinct_.size(), quads_, quad_swapchain_,
      quads_ > 0 && !quad_swapchain_drawn_ ? " (NOT streamed)" : "", window_frames_, live_swapchains);
  distinct_.clear();
  quads_ = 0;
  quad_swapchain_ = 0;
  quad_swapchain_drawn_ = false;
  window_frames_ = 0;
  // The pipeline counts are never reset, so they are totals since the object was made.
  lines->pipeline = fmt::format(
      "[Server] frame-pipeline-v2 half=runtime begin={} locate_calls_total={} end={} end_dropped_no_pose={} "
      "end_multiple_locate={} snapshot_enqueue={} mailbox_dropped_latest_wins={}",
      begins_, locates_, ends_, dropped_no_pose_, multiple_locate_, enqueued_, mailbox_dropped);
  // Cleared so that a window without sends returns an empty enqueue line.
  lines->enqueue.clear();
  if (!enqueue_ms_.empty()) {
    lines->enqueue = fmt::format("Tavrel: Session::EndFrame streaming enqueue avg/p95 = {:.3f}/{:.3f}ms (n={})",
                                 Average(enqueue_ms_), P95(enqueue_ms_), enqueue_ms_.size());
    enqueue_ms_.clear();
  }
  return true;
}

EndFrameDiagnostics& ProcessEndFrameDiagnostics() {
  static EndFrameDiagnostics diagnostics;
  return diagnostics;
}

}  // namespace tavrel
