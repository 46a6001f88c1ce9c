// The two controllers as the stream reports them: active, fresh and tracked
// flags, the newest pose with smoothed velocities, the prediction gain and
// filter behind the predicted pose, the analogue and button inputs, and
// whether the headset reports hands instead of controllers.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <mutex>

#include "input/controller_prediction.h"
#include "input/input_tuning.h"
#include "input/tracking_source.h"

namespace tavrel {

// Written by the frame thread's update and by the controller refresh before
// every space location (any thread); read by locate and action calls on any
// thread. The lock guards every field; it is never held while calling out.
class ControllerTracking {
 public:
  struct Inputs {
    float trigger = 0.0f;
    float grip = 0.0f;
    XrVector2f thumbstick{0.0f, 0.0f};
    uint8_t touch_bits = 0;
    uint32_t buttons = 0;  // shared by both hands
    bool menu_click = false;
  };

  // What the predicted pose starts from, copied out under the lock.
  struct MotionSnapshot {
    ControllerMotion motion;
    double age_seconds = 0.0;  // since the last pose change; 0 without one
    bool active = false;
  };

  explicit ControllerTracking(const ControllerTuning& tuning);

  // The whole sample: input mode, flags, poses and inputs. Returns whether
  // the input mode changed (or was never reported before).
  bool ApplySample(const TrackingSample& sample, bool hands_mode, int64_t now_ns);
  void ApplyPoses(const TrackingSample& sample, int64_t now_ns);
  // A detached client leaves no controller active.
  void Deactivate();

  bool IsActive(int hand) const;
  bool IsPositionFresh(int hand) const;
  bool IsTracked(int hand) const;
  bool IsHandsMode() const;
  Inputs InputsOf(int hand) const;

  MotionSnapshot Motion(int hand, int64_t now_ns) const;
  // Advances the hand's prediction gain and filter and returns the pose.
  XrPosef PredictAndFilter(int hand, const MotionSnapshot& snapshot, double horizon_seconds, bool attached,
                           int64_t now_ns);

 private:
  struct ControllerState {
    ControllerMotion motion;  // newest pose and smoothed velocities
    bool has_change_time = false;
    int64_t change_ns = 0;
    float prediction_gain = 1.0f;
    PoseFilter filter;
    float trigger = 0.0f;
    float grip = 0.0f;
    XrVector2f thumbstick{0.0f, 0.0f};
    uint8_t touch_bits = 0;
    bool grip_click = false;
    bool active = false;
    bool position_fresh = false;
    bool tracked = false;
  };

  void ApplyFlagsLocked(const TrackingSample& sample);
  void ApplyPosesLocked(const TrackingSample& sample, int64_t now_ns);
  void ApplyInputsLocked(const TrackingSample& sample);

  const double min_smoothing_;
  const bool predict_rotation_;
  mutable std::mutex mutex_;
  ControllerState controllers_[2];
  uint32_t buttons_ = 0;
  bool menu_click_ = false;
  bool hands_mode_ = false;
  bool hands_mode_logged_ = false;
};

}  // namespace tavrel
