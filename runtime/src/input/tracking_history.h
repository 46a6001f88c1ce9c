// The last second of the headset's tracking: head and controller samples on
// the runtime's steady clock, so that a pose can be answered for any time an
// application asks about, interpolated between samples or predicted past the
// newest one.
#pragma once

#include <openxr_compat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace tavrel {

// A body's pose in one sample, with the velocities prediction follows.
struct TrackedPose {
  XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
  XrVector3f linear_velocity{0, 0, 0};   // m/s
  XrVector3f angular_velocity{0, 0, 0};  // rad/s, world frame
  bool has_pose = false;                 // pose holds a real pose (the last tracked one when untracked)
  bool orientation_tracked = false;
  bool position_tracked = false;
};

struct HistorySample {
  int64_t time_ns = 0;  // runtime steady clock
  TrackedPose head;
  TrackedPose controllers[2];  // left, right
};

// A pose for one time. Without any sample nothing is valid; otherwise the pose
// is valid and tracked only where the history has tracked data for that time.
struct PoseAtTime {
  XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
  bool valid = false;
  bool orientation_tracked = false;
  bool position_tracked = false;
};

// Lock rule: one mutex guards the ring; it is never held while calling out
// (the predictors run on a copy). Written by whichever thread pulls new
// samples from the tracking source, read by locate calls on any thread.
class TrackingHistory {
 public:
  enum class Body : int { Head = 0, LeftController = 1, RightController = 2 };
  // A body's pose `seconds` after the sample's.
  using Predictor = std::function<XrPosef(const TrackedPose& from, double seconds)>;

  static constexpr size_t kCapacity = 512;          // a second at up to 512 Hz
  static constexpr int64_t kSpanNs = 1'000'000'000;  // samples older than this behind the newest are dropped

  TrackingHistory(Predictor head, Predictor controller);

  // Samples must come in time order; one not newer than the newest is ignored.
  // Returns whether it was taken.
  bool Add(const HistorySample& sample);
  void Clear();

  // The body at time_ns: interpolated inside the history, predicted past the
  // newest sample by at most predict_cap_ns (tracked only up to the cap), the
  // oldest sample's pose before the history starts (not tracked).
  PoseAtTime At(Body body, int64_t time_ns, int64_t predict_cap_ns) const;

  size_t Size() const;
  std::optional<int64_t> NewestTime() const;

 private:
  const HistorySample& AtIndexLocked(size_t i) const { return ring_[(first_ + i) % kCapacity]; }

  const Predictor predict_head_;
  const Predictor predict_controller_;
  mutable std::mutex mutex_;
  std::array<HistorySample, kCapacity> ring_{};
  size_t first_ = 0;
  size_t count_ = 0;
};

}  // namespace tavrel
