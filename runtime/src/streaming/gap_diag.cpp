/*
 * Times successive Note calls of one pipeline stage on the steady clock. Every call after the
 * first stores its gap and warns when the gap exceeds 50 ms. Once more than a second has passed
 * since the last summary and gaps are pending, LogSummary sorts them, logs the mean, p95, maximum
 * and counts above 50 and 100 ms, and then clears them. The first summary comes no sooner than one
 * second after construction.
 */
#include "streaming/gap_diag.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <numeric>

namespace tavrel {

GapDiag::GapDiag(std::string stage) : stage_(std::move(stage)), last_summary_(Clock::now()) {}

void GapDiag::Note(uint64_t index, int64_t pts, bool replaced) { NoteAt(Clock::now(), index, pts, replaced); }

void GapDiag::NoteAt(Clock::time_point now, uint64_t index, int64_t pts, bool replaced) {
  if (has_previous_) {
    const double gap_ms = std::chrono::duration<double, std::milli>(now - previous_).count();
    gaps_ms_.push_back(gap_ms);
    if (gap_ms > 50.0) {
      spdlog::warn(
          "[ServerBuild] video-gap stage={} source_frame_index={} wire_frame_index=na PTS={} "
          "previous_event_delta_ms={:.2f} mailbox_replaced={} pixel_pool_dequeue_failed=0 keyframe=na AU_bytes=na "
          "packet_count=na send_duration_ms=na decode_duration_ms=na queue_depth=na hold_count=na",
          stage_, index, pts, gap_ms, replaced ? 1 : 0);
    }
  }
  has_previous_ = true;
  previous_ = now;
  // The check runs after the current gap is stored, so that gap is counted in the summary it
  // triggers.
  if (now - last_summary_ > std::chrono::seconds(1) && !gaps_ms_.empty()) {
    last_summary_ = now;
    LogSummary();
  }
}

void GapDiag::LogSummary() {
  std::sort(gaps_ms_.begin(), gaps_ms_.end());
  const size_t n = gaps_ms_.size();
  const double avg = std::accumulate(gaps_ms_.begin(), gaps_ms_.end(), 0.0) / static_cast<double>(n);
  // The p95 index is floor(0.95n) clamped to n-1: n = 10 gives index 9, the maximum, and n = 40
  // gives 38.
  const double p95 = gaps_ms_[std::min(n - 1, static_cast<size_t>(0.95 * static_cast<double>(n)))];
  const auto over = [&](double limit) { return std::count_if(gaps_ms_.begin(), gaps_ms_.end(), [&](double g) { return g > limit; }); };
  spdlog::info("[ServerBuild] video-gap-summary stage={} avg={:.2f}ms p95={:.2f}ms max={:.2f}ms gaps_gt50={} gaps_gt100={} n={}",
               stage_, avg, p95, gaps_ms_.back(), over(50.0), over(100.0), n);
  ++summaries_;
  gaps_ms_.clear();
}

}  // namespace tavrel
