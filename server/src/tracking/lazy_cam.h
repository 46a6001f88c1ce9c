// Low-pass filter over the head pose ("lazy camera"), shared by every caller
// of the pose functions in the process.
#pragma once

#include <mutex>
#include <optional>

#include "tracking/head_pose.h"
#include "tracking/tracking_state.h"

namespace tavsrv::tracking {

class LazyCam {
 public:
  LazyCam(float tau_rot_ms, float tau_pos_ms) : tau_rot_ms_(tau_rot_ms), tau_pos_ms_(tau_pos_ms) {}
  bool enabled() const { return tau_rot_ms_ > 0.0f || tau_pos_ms_ > 0.0f; }
  Pose apply(const Pose& input) { return apply_at(input, Clock::now()); }
  Pose apply_at(const Pose& input, Clock::time_point now);

 private:
  const float tau_rot_ms_;
  const float tau_pos_ms_;
  std::mutex mutex_;
  std::optional<Clock::time_point> last_call_;
  Pose filtered_;
  bool initialised_ = false;
};

// The process-wide filter; its time constants are read on first use.
Pose lazycam_apply(const Pose& pose);

}  // namespace tavsrv::tracking
