// InputManager: controllers and tracked hands following the stream.
#include <spdlog/spdlog.h>
#include <tav/tav_server.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "input/input_manager.h"

namespace tavrel {
namespace {

constexpr int kStreamedHandPoints = 27;

glm::vec3 V(const XrVector3f& v) { return {v.x, v.y, v.z}; }
XrVector3f X(const glm::vec3& v) { return {v.x, v.y, v.z}; }
glm::quat Q(const XrQuaternionf& q) { return glm::quat(q.w, q.x, q.y, q.z); }
XrQuaternionf X(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

// The tracked hand's frame has +Y along the fingers and +Z out of the palm.
// The grip surface has -Z along the fingers and +X normal to the palm, away
// from it on the left hand and into it on the right.
glm::quat GripSurfaceTurn(bool left_hand) {
  const float out = left_hand ? 1.0f : -1.0f;
  const glm::mat3 axes(glm::vec3(0, 0, out), glm::vec3(-out, 0, 0), glm::vec3(0, -1, 0));
  return glm::quat_cast(axes);
}

bool SamePose(const XrPosef& a, const XrPosef& b) {
  return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
         a.orientation.x == b.orientation.x && a.orientation.y == b.orientation.y &&
         a.orientation.z == b.orientation.z && a.orientation.w == b.orientation.w;
}

uint32_t ConnectedBit(int hand) { return hand == 0 ? kLeftConnected : kRightConnected; }
uint32_t FreshBit(int hand) { return hand == 0 ? kLeftPositionFresh : kRightPositionFresh; }
uint32_t TrackedBit(int hand) { return hand == 0 ? kLeftTracked : kRightTracked; }

}  // namespace

int64_t InputManager::NowNs() const {
  if (settings_.now_ns) return settings_.now_ns();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

InputDiagnostics::SampleSource InputManager::FetchSampleLocked(TrackingSample* sample) {
  if (receiver_ == nullptr) return InputDiagnostics::SampleSource::None;
  if (receiver_->GetPredictedPose(sample)) return InputDiagnostics::SampleSource::Predicted;
  if (receiver_->GetLatestPose(sample)) return InputDiagnostics::SampleSource::Latest;
  return InputDiagnostics::SampleSource::None;
}

void InputManager::ApplyControllerFlagsLocked(const TrackingSample& sample) {
  for (int hand = 0; hand < 2; ++hand) {
    ControllerState& c = controllers_[hand];
    bool active = !hands_mode_ && (sample.flags & ConnectedBit(hand)) != 0;
    c.position_fresh = (sample.flags & FreshBit(hand)) != 0;
    c.tracked = (sample.flags & TrackedBit(hand)) != 0;
    if (active != c.active) {
      spdlog::info("InputManager: {} controller {} flags=0x{:x}", hand == Left ? "left" : "right",
                   active ? "active" : "inactive", sample.flags);
    }
    c.active = active;
  }
}

void InputManager::ApplyControllerPosesLocked(const TrackingSample& sample) {
  const int64_t now = NowNs();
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
    bool changed = !c.has_change_time || !SamePose(in.pose, c.motion.pose);
    c.motion.pose = in.pose;
    if (!changed) continue;
    if (c.has_change_time) {
      glm::vec3 v_new = V(in.linear_velocity), v_old = V(c.motion.linear_velocity);
      float a = static_cast<float>(settings_.tuning.min_smoothing);
      float alpha = a + (0.9f - a) * std::min(glm::length(v_new - v_old) / 0.7f, 1.0f);
      c.motion.linear_velocity = X(alpha * v_new + (1.0f - alpha) * v_old);
      c.motion.angular_velocity =
          X(alpha * V(in.angular_velocity) + (1.0f - alpha) * V(c.motion.angular_velocity));
    } else {
      c.motion.linear_velocity = in.linear_velocity;
      c.motion.angular_velocity = in.angular_velocity;
    }
    c.has_change_time = true;
    c.change_ns = now;
  }
}

void InputManager::ApplyControllerInputsLocked(const TrackingSample& sample) {
  for (int hand = 0; hand < 2; ++hand) {
    ControllerState& c = controllers_[hand];
    const ControllerSample& in = sample.controllers[hand];
    c.trigger = in.trigger;
    c.grip = in.grip;
    c.thumbstick = {in.thumbstick_x, in.thumbstick_y};
    c.touch_bits = in.touch_bits;
    c.grip_click = in.grip > 0.5f;
  }
  buttons_ = sample.buttons;
  menu_click_ = (sample.buttons & kButtonMenu) != 0;
}

void InputManager::UpdateHands() {
  float points[2][kStreamedHandPoints * 3] = {};
  uint32_t mask = 0;
  tav_hands_latest(points[0], points[1], &mask);
  const int64_t now = NowNs();
  const double hold_ns = settings_.tuning.hand_hold_seconds * 1e9;
  std::lock_guard lock(mutex_);
  for (int hand = 0; hand < 2; ++hand) {
    StreamingHandState& h = hands_[hand];
    const bool was_tracked = h.tracked;
    if (!hands_mode_) {
      h.tracked = false;
      h.fresh = false;
      h.seen = false;
    } else if (mask & (1u << hand)) {
      h.tracked = true;
      h.fresh = true;
      h.seen = true;
      h.last_seen_ns = now;
      for (int joint = 1; joint < XR_HAND_JOINT_COUNT_EXT; ++joint) {
        const float* p = &points[hand][(joint - 1) * 3];
        h.joints[joint] = {p[0], p[1], p[2]};
      }
      glm::vec3 palm = 0.5f * (V(h.joints[XR_HAND_JOINT_WRIST_EXT]) + V(h.joints[XR_HAND_JOINT_MIDDLE_METACARPAL_EXT]));
      h.joints[XR_HAND_JOINT_PALM_EXT] = X(palm);
    } else {
      h.tracked = h.seen && static_cast<double>(now - h.last_seen_ns) < hold_ns;
    }
    if (h.tracked != was_tracked) {
      diag_sink_("kest-D98d hands", fmt::format("{} {}", hand == Left ? "left" : "right",
                                                   h.tracked ? "TRACKED" : "lost"));
    }
  }
}

void InputManager::RefreshStreamingControllers() {
  TrackingSample sample;
  std::lock_guard lock(mutex_);
  if (FetchSampleLocked(&sample) == InputDiagnostics::SampleSource::None) return;
  ApplyControllerPosesLocked(sample);
}

double InputManager::ControllerHorizonMs() const {
  if (settings_.tuning.fixed_horizon_ms) return *settings_.tuning.fixed_horizon_ms;
  std::lock_guard lock(mutex_);
  if (engine_hold_ms_ == 0.0) return 120.0;
  return settings_.tuning.downstream_ms + engine_hold_ms_;
}

bool InputManager::IsControllerActive(Hand hand) const {
  std::lock_guard lock(mutex_);
  return controllers_[hand].active;
}

bool InputManager::IsControllerPositionFresh(Hand hand) const {
  std::lock_guard lock(mutex_);
  return controllers_[hand].position_fresh;
}

bool InputManager::IsControllerTracked(Hand hand) const {
  std::lock_guard lock(mutex_);
  return controllers_[hand].tracked;
}

bool InputManager::IsHandsMode() const {
  std::lock_guard lock(mutex_);
  return hands_mode_;
}

bool InputManager::IsHandTrackingActive(Hand hand) const {
  std::lock_guard lock(mutex_);
  return receiver_ != nullptr && hands_[hand].tracked;
}

bool InputManager::IsHandFresh(Hand hand) const {
  std::lock_guard lock(mutex_);
  return hands_[hand].fresh;
}

bool InputManager::IsHandInputEngaged(Hand hand) const {
  std::lock_guard lock(mutex_);
  return IsHandInputLocked(hand);
}

bool InputManager::IsHandInputLocked(Hand hand) const {
  return receiver_ != nullptr && !controllers_[hand].active && hands_[hand].fresh;
}

bool InputManager::TrackedHandPoseAvailable(Hand hand) const {
  std::lock_guard lock(mutex_);
  return receiver_ != nullptr && hands_[hand].tracked;
}

XrQuaternionf InputManager::GetTrackedHandOrientation(Hand hand) const {
  std::lock_guard lock(mutex_);
  return TrackedHandOrientation(hands_[hand].joints, hand == Left);
}

XrPosef InputManager::GetTrackedHandPose(Hand hand, const std::string& component) {
  if (!TrackedHandPoseAvailable(hand)) return GetControllerPose(hand);
  std::lock_guard lock(mutex_);
  const HandJoints& j = hands_[hand].joints;
  XrPosef pose;
  pose.orientation = TrackedHandOrientation(j, hand == Left);
  if (component == "grip_surface/pose") {
    pose.orientation = X(glm::normalize(Q(pose.orientation) * GripSurfaceTurn(hand == Left)));
  }
  if (component == "poke_ext/pose") {
    pose.position = j[XR_HAND_JOINT_INDEX_TIP_EXT];
  } else if (component == "aim/pose") {
    pose.position = j[XR_HAND_JOINT_INDEX_PROXIMAL_EXT];
  } else if (component == "pinch_ext/pose") {
    pose.position = X(0.5f * (V(j[XR_HAND_JOINT_THUMB_TIP_EXT]) + V(j[XR_HAND_JOINT_INDEX_TIP_EXT])));
  } else {
    pose.position = j[XR_HAND_JOINT_PALM_EXT];
  }
  return pose;
}

bool InputManager::GetHandJointLocations(Hand hand, XrHandJointLocationEXT* joints, uint32_t count) const {
  if (joints == nullptr || count < XR_HAND_JOINT_COUNT_EXT) return false;
  std::lock_guard lock(mutex_);
  if (receiver_ == nullptr || !hands_[hand].tracked) return false;
  const XrQuaternionf orientation = TrackedHandOrientation(hands_[hand].joints, hand == Left);
  for (uint32_t i = 0; i < XR_HAND_JOINT_COUNT_EXT; ++i) {
    joints[i].locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                              XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
    joints[i].pose.orientation = orientation;
    joints[i].pose.position = hands_[hand].joints[i];
    joints[i].radius = 0.01f;
  }
  return true;
}

XrPosef InputManager::HandDerivedGripPose(Hand hand) {
  GripOffset offset = grip_calibration_->ForHand(hand);
  XrVector3f wrist;
  glm::quat orientation;
  const int64_t now = NowNs();
  bool log_due = false;
  {
    std::lock_guard lock(mutex_);
    wrist = hands_[hand].joints[XR_HAND_JOINT_WRIST_EXT];
    orientation = glm::normalize(Q(TrackedHandOrientation(hands_[hand].joints, hand == Left)) * Q(offset.rotation));
    log_due = now - grip_log_ns_[hand] >= 1'000'000'000LL || grip_log_ns_[hand] == 0;
    if (log_due) grip_log_ns_[hand] = now;
  }
  XrPosef pose{X(orientation), X(V(wrist) + orientation * V(offset.translation))};
  if (log_due) {
    diag_sink_("kest-D98g grip-from-wrist", fmt::format("{} grip=wrist ({:.2f},{:.2f},{:.2f})",
                                                           hand == Left ? "L" : "R", wrist.x, wrist.y, wrist.z));
  }
  return pose;
}

XrPosef InputManager::GetControllerPose(Hand hand) {
  const int64_t now = NowNs();
  ControllerMotion motion;
  double age = 0.0;
  bool hand_derived = false;
  {
    std::lock_guard lock(mutex_);
    const ControllerState& c = controllers_[hand];
    motion = c.motion;
    if (c.has_change_time) age = std::max(0.0, static_cast<double>(now - c.change_ns) / 1e9);
    hand_derived = !c.active && receiver_ != nullptr && hands_[hand].tracked;
  }
  if (hand_derived) return HandDerivedGripPose(hand);
  const double horizon = ControllerHorizonMs() / 1000.0 + std::min(age, 0.1);
  std::lock_guard lock(mutex_);
  ControllerState& c = controllers_[hand];
  float target = receiver_ == nullptr ? 1.0f : (c.position_fresh ? 1.0f : 0.0f);
  c.prediction_gain += (target - c.prediction_gain) * static_cast<float>(std::min(std::max(age, 1.0 / 90.0) / 0.1, 1.0));
  XrPosef predicted = PredictControllerPose(motion, horizon, c.prediction_gain, settings_.tuning.predict_rotation);
  return c.filter.Step(predicted, now);
}

}  // namespace tavrel
