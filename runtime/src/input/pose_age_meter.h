// How old the tracking is when a frame leaves xrEndFrame: the age of the
// newest tracking sample, and the age of the frame's render pose at its
// display time. The frame thread only adds to atomics (no lock, no
// allocation); the statistics reporter differences the totals once a second.
//
// The headset stamps samples on its own clock; a sample's local time is the
// moment it was received, so the newest sample's pair of stamps maps any
// headset stamp onto the local steady clock.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrel {

class PoseAgeMeter {
 public:
  struct Totals {
    uint64_t frames = 0;
    int64_t tracking_age_ns = 0;
    int64_t render_pose_age_ns = 0;
  };

  // Off, every note returns at once.
  void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

  // The newest sample: its headset stamp and the local steady ns it arrived at.
  void NoteTrackingSample(int64_t headset_timestamp, int64_t received_ns);
  // A frame handed to streaming at now (steady ns), to be displayed at
  // display_ns (steady ns), rendered with the sample stamped pose_timestamp.
  // Frames before the first sample, or rendered without one, are not counted.
  void NoteFrameSent(int64_t now, int64_t display_ns, int64_t pose_timestamp);

  Totals Read() const;

 private:
  std::atomic<bool> enabled_{false};
  std::atomic<int64_t> newest_received_{0};
  // Local steady ns minus headset ns of the newest sample.
  std::atomic<int64_t> clock_offset_{0};
  std::atomic<uint64_t> frames_{0};
  std::atomic<int64_t> tracking_age_sum_{0};
  std::atomic<int64_t> render_pose_age_sum_{0};
};

PoseAgeMeter& ProcessPoseAgeMeter();

}  // namespace tavrel
