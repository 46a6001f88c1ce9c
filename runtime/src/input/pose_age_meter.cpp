/*
 * Adds each sent frame's tracking age and render-pose age to atomic running sums, which a reader
 * takes as totals. Each tracking sample refreshes the clock offset and arrival time that the next
 * frame uses. Every note returns at once while the meter is disabled.
 */
#include "input/pose_age_meter.h"

namespace tavrel {

void PoseAgeMeter::NoteTrackingSample(int64_t headset_timestamp, int64_t received_ns) {
  if (!Enabled()) return;
  // The offset is local time minus headset time. For example, arrival at 1,000,500 with stamp 500
  // gives 1,000,000.
  clock_offset_.store(received_ns - headset_timestamp, std::memory_order_relaxed);
  newest_received_.store(received_ns, std::memory_order_relaxed);
}

void PoseAgeMeter::NoteFrameSent(int64_t now, int64_t display_ns, int64_t pose_timestamp) {
  if (!Enabled()) return;
  const int64_t received = newest_received_.load(std::memory_order_relaxed);
  // Zero stands for "no sample received yet" or "rendered without a pose", and such frames are
  // skipped.
  if (received == 0 || pose_timestamp == 0) return;
  const int64_t pose_received = pose_timestamp + clock_offset_.load(std::memory_order_relaxed);
  tracking_age_sum_.fetch_add(now - received, std::memory_order_relaxed);
  render_pose_age_sum_.fetch_add(display_ns - pose_received, std::memory_order_relaxed);
  // The frame count is incremented last, with release, so a Read that acquires it sees at least
  // the sums added before it.
  frames_.fetch_add(1, std::memory_order_release);
}

PoseAgeMeter::Totals PoseAgeMeter::Read() const {
  Totals totals;
  // The sums are loaded after the count and may already include later frames' additions, so the
  // totals can run slightly ahead of the frame count.
  totals.frames = frames_.load(std::memory_order_acquire);
  totals.tracking_age_ns = tracking_age_sum_.load(std::memory_order_relaxed);
  totals.render_pose_age_ns = render_pose_age_sum_.load(std::memory_order_relaxed);
  return totals;
}

PoseAgeMeter& ProcessPoseAgeMeter() {
  static PoseAgeMeter meter;
  return meter;
}

}  // namespace tavrel
