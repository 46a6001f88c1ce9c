// Forward prediction of a controller pose and the adaptive low-pass filter
// that smooths the predicted pose between frames.
#pragma once

#include <openxr_compat.h>

#include <cstdint>

namespace tavrel {

struct ControllerMotion {
  XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
  XrVector3f linear_velocity{0, 0, 0};
  XrVector3f angular_velocity{0, 0, 0};
};

// The pose horizon_seconds ahead: linear velocity limited to 6 m/s, the
// displacement (scaled by gain) to 0.25 m; rotation by at most 0.44 rad
// when rotation prediction is on.
XrPosef PredictControllerPose(const ControllerMotion& motion, double horizon_seconds, float gain,
                              bool predict_rotation);

// One-euro-style filter: the cutoff rises with speed, so slow motion is
// smoothed and fast motion follows closely. Resets after gaps over 0.25 s or
// jumps over 0.25 m.
class PoseFilter {
 public:
  XrPosef Step(const XrPosef& predicted, int64_t now_ns);

 private:
  bool has_state_ = false;
  int64_t last_ns_ = 0;
  XrPosef filtered_{{0, 0, 0, 1}, {0, 0, 0}};
};

}  // namespace tavrel
