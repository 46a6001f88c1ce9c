// Dynamic widening of the streamed field of view towards the side the head
// is turning to, so that a picture rendered for an older pose still covers
// the display after the turn.
//
// The head's yaw and pitch rates (smoothed, in the head's own frame) times
// the horizon give the angle the view may move before the picture is shown.
// Each side's extension jumps up at once in whole steps and shrinks one step
// at a time after the need has stayed clearly below it for a while.
#pragma once

#include <openxr_compat.h>

#include <cstdint>

namespace tavrel {

class DynamicOverfill {
 public:
  // Extra angles (radians, each 0 to kMaxExtension) per side.
  struct Extensions {
    float left = 0.0f;
    float right = 0.0f;
    float up = 0.0f;
    float down = 0.0f;
  };

  static constexpr float kStep = 0.105f;
  static constexpr float kMaxExtension = 0.3f;

  // horizon_ms <= 0 turns the widening off.
  explicit DynamicOverfill(double horizon_ms);

  bool Enabled() const { return horizon_ms_ > 0.0; }
  double HorizonMs() const { return horizon_ms_; }

  // One head sample at steady-clock time now_ns; returns the extensions.
  Extensions Update(const XrQuaternionf& head_orientation, int64_t now_ns);

  float YawRate() const { return yaw_rate_; }
  float PitchRate() const { return pitch_rate_; }
  const Extensions& Current() const { return current_; }

  // KEST_DYN_OVERFILL_MS in milliseconds; 0 (off) when unset or not a
  // positive number.
  static double HorizonFromEnvironment();

 private:
  struct Hold {
    bool running = false;
    int64_t start_ns = 0;
  };
  void StepSide(float target, float* extension, Hold* hold, int64_t now_ns);
  void MaybeLog(int64_t now_ns);

  double horizon_ms_;
  bool has_previous_ = false;
  XrQuaternionf previous_{0, 0, 0, 1};
  int64_t previous_ns_ = 0;
  float yaw_rate_ = 0.0f;
  float pitch_rate_ = 0.0f;
  Extensions current_;
  Hold holds_[4];
  int64_t last_log_ns_ = 0;
  bool logged_ = false;
};

}  // namespace tavrel
