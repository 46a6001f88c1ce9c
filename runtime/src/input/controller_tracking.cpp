/*
 * Holds per-hand controller state behind one mutex; the flag helpers map hand 0 to left and any
 * other index to right. ApplySample takes the input mode, then flags, poses and inputs from one
 * stream sample in that order, while ApplyPoses refreshes poses alone. Readers copy values out
 * under the lock. A predicted pose takes two steps: Motion snapshots the motion and its age, then
 * PredictAndFilter advances the hand's gain and filter from that snapshot.
 */
#include "input/controller_tracking.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "input/xr_glm.h"

namespace tavrel {
namespace {

using xr_glm::V;
using xr_glm::X;

bool SamePose(const XrPosef& a, const XrPosef& b) {
  // Exact float comparison: any difference counts as a new pose, while a resent identical pose
  // does not.
  return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
         a.orientation.x == b.orientation.x && a.orientation.y == b.orientation.y &&
         a.orientation.z == b.orientation.z && a.orientation.w == b.orientation.w;
}

uint32_t ConnectedBit(int hand) { return hand == 0 ? kLeftConnected : kRightConnected; }
uint32_t FreshBit(int hand) { return hand == 0 ? kLeftPositionFresh : kRightPositionFresh; }
uint32_t TrackedBit(int hand) { return hand == 0 ? kLeftTracked : kRightTracked; }

}  // namespace

ControllerTracking::ControllerTracking(const ControllerTuning& tuning)
    : min_smoothing_(tuning.min_smoothing), predict_rotation_(tuning.predict_rotation) {
  // Default positions, kept until the first connected and tracked sample arrives.
  controllers_[0].motion.pose.position = {-0.2f, 1.3f, -0.4f};
  controllers_[1].motion.pose.position = {0.2f, 1.3f, -0.4f};
}

bool ControllerTracking::ApplySample(const TrackingSample& sample, bool hands_mode, int64_t now_ns) {
  std::lock_guard lock(mutex_);
  // The first call always reports a change, since nothing was logged before.
  const bool mode_changed = hands_mode != hands_mode_ || !hands_mode_logged_;
  hands_mode_logged_ = true;
  hands_mode_ = hands_mode;
  ApplyFlagsLocked(sample);
  ApplyPosesLocked(sample, now_ns);
  ApplyInputsLocked(sample);
  return mode_changed;
}

void ControllerTracking::ApplyPoses(const TrackingSample& sample, int64_t now_ns) {
  std::lock_guard lock(mutex_);
  ApplyPosesLocked(sample, now_ns);
}

void ControllerTracking::Deactivate() {
  std::lock_guard lock(mutex_);
  for (ControllerState& c : controllers_) c.active = false;
}

void ControllerTracking::ApplyFlagsLocked(const TrackingSample& sample) {
  for (int hand = 0; hand < 2; ++hand) {
    ControllerState& c = controllers_[hand];
    // Hands mode makes both controllers inactive, but fresh and tracked still follow the flags.
    bool active = !hands_mode_ && (sample.flags & ConnectedBit(hand)) != 0;
    c.position_fresh = (sample.flags & FreshBit(hand)) != 0;
    c.tracked = (sample.flags & TrackedBit(hand)) != 0;
    if (active != c.active) {
      spdlog::info("InputManager: {} controller {} flags=0x{:x}", hand == 0 ? "left" : "right",
                   active ? "active" : "inactive", sample.flags);
    }
    c.active = active;
  }
}

void ControllerTracking::ApplyPosesLocked(const TrackingSample& sample, int64_t now_ns) {
  for (int hand = 0; hand < 2; ++hand) {
    ControllerState& c = controllers_[hand];
    // An untracked controller carries an all-zero pose, which is no rotation
    // at all; it keeps its last pose instead, standing still, so that
    // prediction does not carry it on along its last motion.
    if ((sample.flags & ConnectedBit(hand)) == 0 || (sample.flags & TrackedBit(hand)) == 0) {
      c.motion.linear_velocity = {0.0f, 0.0f, 0.0f};
      c.motion.angular_velocity = {0.0f, 0.0f, 0.0f};
      continue;
    }
    const ControllerSample& in = sample.controllers[hand];
    // An unchanged pose leaves the velocities and change time alone, so the snapshot age keeps
    // growing while the stream repeats a pose.
    bool changed = !c.has_change_time || !SamePose(in.pose, c.motion.pose);
    c.motion.pose = in.pose;
    if (!changed) continue;
    if (c.has_change_time) {
      glm::vec3 v_new = V(in.linear_velocity), v_old = V(c.motion.linear_velocity);
      float a = static_cast<float>(min_smoothing_);
      // alpha runs from min_smoothing_ up to 0.9 as the velocity jump grows to 0.7 m/s. With
      // min_smoothing_ 0.3, a 0.35 m/s jump gives 0.3 + 0.6 × 0.5 = 0.6, and the same alpha
      // smooths angular velocity.
      float alpha = a + (0.9f - a) * std::min(glm::length(v_new - v_old) / 0.7f, 1.0f);
      c.motion.linear_velocity = X(alpha * v_new + (1.0f - alpha) * v_old);
      c.motion.angular_velocity =
          X(alpha * V(in.angular_velocity) + (1.0f - alpha) * V(c.motion.angular_velocity));
    } else {
      // The first change takes the reported velocities unsmoothed.
      c.motion.linear_velocity = in.linear_velocity;
      c.motion.angular_velocity = in.angular_velocity;
    }
    c.has_change_time = true;
    c.change_ns = now_ns;
  }
}

void ControllerTracking::ApplyInputsLocked(const TrackingSample& sample) {
  for (int hand = 0; hand < 2; ++hand) {
    ControllerState& c = controllers_[hand];
    const ControllerSample& in = sample.controllers[hand];
    c.trigger = in.trigger;
    c.grip = in.grip;
    c.thumbstick = {in.thumbstick_x, in.thumbstick_y};
    c.touch_bits = in.touch_bits;
    c.grip_click = in.grip > 0.5f;
  }
  // Buttons and menu state are held once, not per hand.
  buttons_ = sample.buttons;
  menu_click_ = (sample.buttons & kButtonMenu) != 0;
}

bool ControllerTracking::IsActive(int hand) const {
  std::lock_guard lock(mutex_);
  return controllers_[hand].active;
}

bool ControllerTracking::IsPositionFresh(int hand) const {
  std::lock_guard lock(mutex_);
  return controllers_[hand].position_fresh;
}

bool ControllerTracking::IsTracked(int hand) const {
  std::lock_guard lock(mutex_);
  return controllers_[hand].tracked;
}

bool ControllerTracking::IsHandsMode() const {
  std::lock_guard lock(mutex_);
  return hands_mode_;
}

ControllerTracking::Inputs ControllerTracking::InputsOf(int hand) const {
  std::lock_guard lock(mutex_);
  const ControllerState& c = controllers_[hand];
  return Inputs{c.trigger, c.grip, c.thumbstick, c.touch_bits, buttons_, menu_click_};
}

ControllerTracking::MotionSnapshot ControllerTracking::Motion(int hand, int64_t now_ns) const {
  std::lock_guard lock(mutex_);
  const ControllerState& c = controllers_[hand];
  MotionSnapshot snapshot;
  snapshot.motion = c.motion;
  // Without any pose change the age stays 0; a now_ns earlier than the change also gives 0.
  if (c.has_change_time) snapshot.age_seconds = std::max(0.0, static_cast<double>(now_ns - c.change_ns) / 1e9);
  snapshot.active = c.active;
  return snapshot;
}

XrPosef ControllerTracking::PredictAndFilter(int hand, const MotionSnapshot& snapshot, double horizon_seconds,
                                             bool attached, int64_t now_ns) {
  std::lock_guard lock(mutex_);
  ControllerState& c = controllers_[hand];
  const double age = snapshot.age_seconds;
  // When attached is false the target is 1; otherwise it is 1 only while the position is fresh and
  // 0 when it is not, so a stale position gets no displacement.
  float target = !attached ? 1.0f : (c.position_fresh ? 1.0f : 0.0f);
  // Moves the gain toward the target by min(max(age, 1/90 s) / 0.1 s, 1) of the gap. An age of
  // 0.02 s closes 20%, the floor closes about 11%, and 0.1 s or more reaches the target at once.
  c.prediction_gain += (target - c.prediction_gain) * static_cast<float>(std::min(std::max(age, 1.0 / 90.0) / 0.1, 1.0));
  XrPosef predicted = PredictControllerPose(snapshot.motion, horizon_seconds, c.prediction_gain, predict_rotation_);
  // The filter advances on every call, so its dt is the time between calls for this hand.
  return c.filter.Step(predicted, now_ns);
}

}  // namespace tavrel
