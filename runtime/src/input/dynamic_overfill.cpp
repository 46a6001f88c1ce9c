/*
 * Runs the per-sample update of the overfill widening. Update turns the change between consecutive
 * head orientations into smoothed yaw and pitch rates and multiplies them by the horizon. It then
 * passes each side's clamped angle to StepSide, which owns that side's extension and hold timer.
 * MaybeLog prints the state at most once a second while any extension is open.
 * HorizonFromEnvironment supplies the horizon from a tunable.
 */
#include "input/dynamic_overfill.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "input/xr_glm.h"
#include "quorvane/tunables.h"

namespace tavrel {
namespace {

using xr_glm::Q;

constexpr double kMinDt = 0.0001;          // seconds; closer samples carry no usable rate
constexpr double kMaxDt = 0.1;             // seconds; longer gaps are pauses, not motion
constexpr float kShrinkMargin = 1.15f;     // steps the need must stay below the extension
// The need must stay below the release level for this long before one step is given back.
constexpr int64_t kShrinkHoldNs = 400'000'000;
constexpr float kRadToDeg = 57.2958f;

}  // namespace

DynamicOverfill::DynamicOverfill(double horizon_ms) : horizon_ms_(horizon_ms > 0.0 ? horizon_ms : 0.0) {}

double DynamicOverfill::HorizonFromEnvironment() {
  const char* text = qv::tunables::Text("KEST_DYN_OVERFILL_MS");
  if (text == nullptr) return 0.0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // Rejects text with no leading number, infinities, NaN and values that are not positive.
  // Anything after the number is ignored, so "30ms" gives 30.
  if (end == text || !std::isfinite(value) || value <= 0.0) return 0.0;
  return value;
}

DynamicOverfill::Extensions DynamicOverfill::Update(const XrQuaternionf& head_orientation, int64_t now_ns) {
  if (!Enabled()) return {};
  if (has_previous_) {
    // Samples closer than 0.1 ms or 100 ms or more apart leave the rates unchanged, but they still
    // become the new previous sample.
    const double dt = static_cast<double>(now_ns - previous_ns_) / 1e9;
    if (dt > kMinDt && dt < kMaxDt) {
      const glm::quat p = Q(previous_);
      glm::quat c = Q(head_orientation);
      if (glm::dot(p, c) < 0.0f) c = -c;  // the shorter way round
      const glm::quat delta = c * glm::conjugate(p);
      // For a small rotation, the vector part of delta is about half the angle times the axis, so
      // twice it divided by dt approximates the angular velocity in the world frame.
      const glm::vec3 world_rate = 2.0f * glm::vec3(delta.x, delta.y, delta.z) / static_cast<float>(dt);
      // Rotating by the inverse of the previous orientation expresses the rate in the head's own
      // frame, where y is yaw and x is pitch.
      const glm::vec3 local_rate = glm::conjugate(p) * world_rate;
      // Exponential smoothing keeps 70% of the old rate. A steady 1 rad/s starting from zero gives
      // 0.3, then 0.51, then 0.657.
      yaw_rate_ = 0.7f * yaw_rate_ + 0.3f * local_rate.y;
      pitch_rate_ = 0.7f * pitch_rate_ + 0.3f * local_rate.x;
    }
  }
  has_previous_ = true;
  previous_ = head_orientation;
  previous_ns_ = now_ns;

  const float seconds = static_cast<float>(horizon_ms_ / 1000.0);
  const float yaw_angle = yaw_rate_ * seconds;
  const float pitch_angle = pitch_rate_ * seconds;
  // A positive yaw angle widens only the left side and a negative one only the right. For example,
  // 2 rad/s over a 50 ms horizon gives 0.1 rad on the left and 0 on the right.
  StepSide(std::clamp(yaw_angle, 0.0f, kMaxExtension), &current_.left, &holds_[0], now_ns);
  StepSide(std::clamp(-yaw_angle, 0.0f, kMaxExtension), &current_.right, &holds_[1], now_ns);
  StepSide(std::clamp(pitch_angle, 0.0f, kMaxExtension), &current_.up, &holds_[2], now_ns);
  StepSide(std::clamp(-pitch_angle, 0.0f, kMaxExtension), &current_.down, &holds_[3], now_ns);
  MaybeLog(now_ns);
  return current_;
}

void DynamicOverfill::StepSide(float target, float* extension, Hold* hold, int64_t now_ns) {
  // Rounds the need up to whole steps; the small subtraction keeps an exact multiple from gaining
  // an extra step. For example, 0.1 becomes 0.105, 0.15 becomes 0.21, and 0.3 becomes 0.315 before
  // the cap.
  const float quantised = std::ceil(target / kStep - 0.0001f) * kStep;
  // The need must stay clearly below the extension before a step is given
  // back. For the last step that margin would lie below zero, where no need
  // ever falls, so it is released once the need is under half a step.
  const float release_below = std::max(*extension - kShrinkMargin * kStep, 0.5f * kStep);
  // A larger need raises the extension at once, capped at kMaxExtension, and cancels any pending
  // release.
  if (*extension < quantised) {
    *extension = std::min(quantised, kMaxExtension);
    hold->running = false;
  } else if (*extension > 0.0f && target < release_below) {
    // The first qualifying sample starts the hold. Only a sample more than 400 ms later removes a
    // step, and the hold then starts over for the next step.
    if (!hold->running) {
      hold->running = true;
      hold->start_ns = now_ns;
    } else if (now_ns - hold->start_ns > kShrinkHoldNs) {
      *extension = std::max(*extension - kStep, 0.0f);
      // Clears float residue so the extension lands exactly on zero.
      if (*extension < 1e-6f) *extension = 0.0f;
      hold->running = false;
    }
  } else {
    // A need between the release level and the extension cancels the hold, so the 400 ms must be
    // uninterrupted.
    hold->running = false;
  }
}

void DynamicOverfill::MaybeLog(int64_t now_ns) {
  const float sum = current_.left + current_.right + current_.up + current_.down;
  // Nothing is printed while all four extensions are about zero.
  if (sum <= 0.002f) return;
  if (logged_ && now_ns - last_log_ns_ < 1'000'000'000) return;
  logged_ = true;
  last_log_ns_ = now_ns;
  std::printf("[ServerBuild] kest-D8-dynoverfill: yaw=%.0f pitch=%.0f deg/s ext L/R/U/D=%.1f/%.1f/%.1f/%.1f deg (H=%.0fms)\n",
              yaw_rate_ * kRadToDeg, pitch_rate_ * kRadToDeg, current_.left * kRadToDeg, current_.right * kRadToDeg,
              current_.up * kRadToDeg, current_.down * kRadToDeg, horizon_ms_);
}

}  // namespace tavrel
