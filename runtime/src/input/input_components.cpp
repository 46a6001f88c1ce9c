// InputManager: the action system's questions answered in OpenXR terms —
// component values per hand and interaction profile, hand gestures, the
// interaction profile rules and the simulated input that takes precedence.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>

#include <fmt/format.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "input/input_manager.h"

namespace tavrel {
namespace {

bool IsReadyComponent(const std::string& c) {
  return c == "pinch_ext/ready_ext" || c == "grasp_ext/ready_ext" || c == "aim_activate_ext/ready_ext";
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void AddProfile(std::vector<std::string>* list, const std::string& profile) {
  if (!profile.empty() && !Contains(*list, profile)) list->push_back(profile);
}

// A simulated value for a component: set for the component itself, or, when
// the binding names an identifier alone ("trigger"), for its component with
// the given ending ("trigger/value").
template <typename Value>
const Value* FindSimulated(const std::map<std::string, Value>& values, const std::string& c, const char* ending) {
  if (auto it = values.find(c); it != values.end()) return &it->second;
  if (c.find('/') != std::string::npos) return nullptr;
  auto it = values.find(c + ending);
  return it == values.end() ? nullptr : &it->second;
}

// Simulated input as a boolean: a button, or an axis pressed past half way.
std::optional<bool> SimulatedBoolean(const InputManager::AutomationState& a, const std::string& c) {
  if (const bool* value = FindSimulated(a.booleans, c, "/click")) return *value;
  if (const float* value = FindSimulated(a.floats, c, "/value")) return *value > 0.5f;
  return std::nullopt;
}

// Simulated input as a float: an axis, or a button as 0 or 1.
std::optional<float> SimulatedFloat(const InputManager::AutomationState& a, const std::string& c) {
  if (const float* value = FindSimulated(a.floats, c, "/value")) return *value;
  if (const bool* value = FindSimulated(a.booleans, c, "/click")) return *value ? 1.0f : 0.0f;
  return std::nullopt;
}

}  // namespace

bool InputManager::IsHandInteractionComponent(const std::string& c) {
  return c == "pinch_ext/pose" || c == "pinch_ext/value" || c == "pinch_ext/ready_ext" || c == "poke_ext/pose" ||
         c == "grasp_ext/value" || c == "grasp_ext/ready_ext" || c == "aim_activate_ext/value" ||
         c == "aim_activate_ext/ready_ext" || c == "grip_surface/pose";
}

// ---- hand gestures ----

float InputManager::GetTrackedIndexCurl(Hand hand) {
  FingerTunables tunables = finger_calibration_->Get();
  std::lock_guard lock(mutex_);
  StreamingHandState& h = hands_[hand];
  if (!h.fresh) return 0.0f;
  float raw = std::clamp(RawIndexCurl(h.joints, tunables.index_gain), 0.0f, 1.0f);
  h.smoothed_curl = tunables.smoothing * h.smoothed_curl + (1.0f - tunables.smoothing) * raw;
  if (settings_.tuning.hand_calibration_log && ++h.curl_queries % 90 == 0) {
    ThumbShape thumb = MeasureThumb(h.joints);
    diag_sink_("kest-D98k7 curl",
                  fmt::format("{} curlIdx={:.3f} grip={:.3f} tbend={:.3f} tuck={:.3f} thumbUp={}",
                              hand == Left ? "L" : "R", h.smoothed_curl, h.smoothed_grasp, thumb.bend_cosine,
                              thumb.tuck_distance, h.thumb_extended ? 1 : 0));
  }
  return h.smoothed_curl;
}

float InputManager::GetTrackedGraspValue(Hand hand) {
  FingerTunables tunables = finger_calibration_->Get();
  std::lock_guard lock(mutex_);
  StreamingHandState& h = hands_[hand];
  if (!h.fresh) return 0.0f;
  float raw = std::clamp(RawGrasp(h.joints, tunables.grasp_gain), 0.0f, 1.0f);
  h.smoothed_grasp = tunables.smoothing * h.smoothed_grasp + (1.0f - tunables.smoothing) * raw;
  return h.smoothed_grasp;
}

float InputManager::GetTrackedPinchValue(Hand hand) const {
  std::lock_guard lock(mutex_);
  if (!hands_[hand].tracked) return 0.0f;
  return PinchValue(hands_[hand].joints);
}

bool InputManager::GetTrackedThumbExtended(Hand hand) {
  FingerTunables tunables = finger_calibration_->Get();
  std::lock_guard lock(mutex_);
  StreamingHandState& h = hands_[hand];
  if (!h.fresh) return false;
  h.thumb_extended = NextThumbExtended(h.thumb_extended, MeasureThumb(h.joints), tunables);
  return h.thumb_extended;
}

// ---- per-hand values ----

float InputManager::GetTriggerValue(Hand hand) {
  if (IsHandInputEngaged(hand)) return GetTrackedIndexCurl(hand);
  std::lock_guard lock(mutex_);
  return controllers_[hand].trigger;
}

float InputManager::GetGrabValue(Hand hand) {
  if (IsHandInputEngaged(hand)) return GetTrackedGraspValue(hand);
  std::lock_guard lock(mutex_);
  return controllers_[hand].grip;
}

XrVector2f InputManager::GetThumbstickValue(Hand hand) const {
  std::lock_guard lock(mutex_);
  return controllers_[hand].thumbstick;
}

bool InputManager::GetMenuClick() const {
  std::lock_guard lock(mutex_);
  return menu_click_;
}

// ---- components ----

bool InputManager::GetButtonClick(Hand hand, const std::string& c) {
  std::lock_guard lock(mutex_);
  if (auto it = automation_[hand].booleans.find(c); it != automation_[hand].booleans.end()) return it->second;
  const ControllerState& ctrl = controllers_[hand];
  const bool right = hand == Right;
  if (c == "menu/click") return menu_click_;
  if (c == "select/click" || c == "trigger/click" || c == "trigger") return GetTriggerValue(hand) > 0.5f;
  if (c == "squeeze" || c == "squeeze/click") return GetGrabValue(hand) > 0.5f;
  if (c == "trigger/touch") return (ctrl.touch_bits & 0x4) != 0 || GetTriggerValue(hand) > 0.01f;
  if (c == "thumbstick/click") return (buttons_ & (right ? kButtonRightThumbstick : kButtonLeftThumbstick)) != 0;
  if (c == "thumbstick/touch" || c == "thumbrest/touch") {
    return IsHandInputLocked(hand) ? !GetTrackedThumbExtended(hand) : (ctrl.touch_bits & 0x8) != 0;
  }
  const bool primary_touch = right ? c == "a/touch" : c == "x/touch";
  const bool secondary_touch = right ? c == "b/touch" : c == "y/touch";
  if (primary_touch || secondary_touch) {
    if (IsHandInputLocked(hand)) return !GetTrackedThumbExtended(hand);
    uint32_t click = primary_touch ? (right ? kButtonA : kButtonX) : (right ? kButtonB : kButtonY);
    uint8_t touch = primary_touch ? 0x1 : 0x2;
    return (ctrl.touch_bits & touch) != 0 || (buttons_ & click) != 0;
  }
  if (right && c == "a/click") return (buttons_ & kButtonA) != 0;
  if (right && c == "b/click") return (buttons_ & kButtonB) != 0;
  if (!right && c == "x/click") return (buttons_ & kButtonX) != 0;
  if (!right && c == "y/click") return (buttons_ & kButtonY) != 0;
  if (IsReadyComponent(c)) return receiver_ != nullptr && hands_[hand].tracked;
  return false;
}

bool InputManager::GetBooleanComponent(Hand hand, const std::string& c) { return GetBooleanComponentForProfile(hand, c, ""); }
float InputManager::GetFloatComponent(Hand hand, const std::string& c) { return GetFloatComponentForProfile(hand, c, ""); }
XrVector2f InputManager::GetVector2fComponent(Hand hand, const std::string& c) {
  return GetVector2fComponentForProfile(hand, c, "");
}
XrPosef InputManager::GetPoseComponent(Hand hand, const std::string& c) { return GetPoseComponentForProfile(hand, c, ""); }

bool InputManager::GetBooleanComponentForProfile(Hand hand, const std::string& c, const std::string& profile) {
  std::lock_guard lock(mutex_);
  if (auto simulated = SimulatedBoolean(automation_[hand], c)) return *simulated;
  if (profile == kHandInteractionProfile) {
    return IsReadyComponent(c) && receiver_ != nullptr && hands_[hand].tracked;
  }
  if (!profile.empty() && IsHandInteractionComponent(c)) return false;
  return GetButtonClick(hand, c);
}

float InputManager::GetFloatComponentForProfile(Hand hand, const std::string& c, const std::string& profile) {
  std::lock_guard lock(mutex_);
  if (auto simulated = SimulatedFloat(automation_[hand], c)) return *simulated;
  const bool hand_tracked = receiver_ != nullptr && hands_[hand].tracked;
  if (profile == kHandInteractionProfile) {
    if (c == "grasp_ext/value") return GetTrackedGraspValue(hand);
    if (c == "pinch_ext/value" || c == "aim_activate_ext/value") return hand_tracked ? GetTrackedPinchValue(hand) : 0.0f;
    return GetBooleanComponentForProfile(hand, c, profile) ? 1.0f : 0.0f;
  }
  if (!profile.empty() && IsHandInteractionComponent(c)) return 0.0f;
  if (c == "select/value" || c == "trigger/value" || c == "trigger") return GetTriggerValue(hand);
  if (c == "squeeze/value" || c == "squeeze") return GetGrabValue(hand);
  if (c == "thumbstick/x") return controllers_[hand].thumbstick.x;
  if (c == "thumbstick/y") return controllers_[hand].thumbstick.y;
  if (c == "pinch_ext/value" || c == "aim_activate_ext/value") return hand_tracked ? GetTrackedPinchValue(hand) : 0.0f;
  if (c == "grasp_ext/value") return GetTrackedGraspValue(hand);
  return GetBooleanComponentForProfile(hand, c, profile) ? 1.0f : 0.0f;
}

XrVector2f InputManager::GetVector2fComponentForProfile(Hand hand, const std::string& c, const std::string& profile) {
  std::lock_guard lock(mutex_);
  if (auto it = automation_[hand].vectors.find(c); it != automation_[hand].vectors.end()) return it->second;
  if (profile == kHandInteractionProfile || IsHandInteractionComponent(c)) return {0.0f, 0.0f};
  if (c == "thumbstick") return controllers_[hand].thumbstick;
  return {0.0f, 0.0f};
}

XrPosef InputManager::GetPoseComponentForProfile(Hand hand, const std::string& c, const std::string& profile) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = automation_[hand].poses.find(c); it != automation_[hand].poses.end()) return it->second;
  }
  const bool hand_tracked = TrackedHandPoseAvailable(hand);
  if (profile == kHandInteractionProfile && hand_tracked) return GetTrackedHandPose(hand, c);
  if (c == "grip/pose" || c == "aim/pose") {
    if (profile.empty() && hand_tracked) return GetTrackedHandPose(hand, c);
    XrPosef pose = GetControllerPose(hand);
    if (c == "aim/pose") {
      float radians = settings_.tuning.aim_pitch_degrees * std::numbers::pi_v<float> / 180.0f;
      glm::quat q(pose.orientation.w, pose.orientation.x, pose.orientation.y, pose.orientation.z);
      q = q * glm::angleAxis(radians, glm::vec3(1, 0, 0));
      pose.orientation = {q.x, q.y, q.z, q.w};
    }
    return pose;
  }
  if (c == "pinch_ext/pose" || c == "poke_ext/pose") {
    if (profile.empty() && hand_tracked) return GetTrackedHandPose(hand, c);
    XrPosef pose = GetControllerPose(hand);
    pose.position.z -= 0.05f;
    return pose;
  }
  if (IsHandInteractionComponent(c) && profile.empty() && hand_tracked) return GetTrackedHandPose(hand, c);
  return GetControllerPose(hand);
}

// ---- device state and interaction profiles ----

bool InputManager::IsInputDeviceActive(Hand hand) const {
  std::lock_guard lock(mutex_);
  if (automation_[hand].profile_set) return automation_[hand].active;
  if (receiver_ == nullptr) return false;
  return hands_[hand].tracked || controllers_[hand].active;
}

bool InputManager::IsControllerTrackingActive(Hand hand) const {
  std::lock_guard lock(mutex_);
  if (receiver_ == nullptr) return false;
  return controllers_[hand].active || hands_[hand].tracked;
}

std::vector<std::string> InputManager::GetCurrentInteractionProfileCandidates(Hand hand) const {
  std::lock_guard lock(mutex_);
  const AutomationState& a = automation_[hand];
  if (a.profile_set) {
    if (!a.active) return {};
    if (!a.profile.empty()) return {a.profile};
  }
  if (receiver_ != nullptr) {
    if (!controllers_[hand].active && !hands_[hand].tracked) return {};
    return {controller_profile_.empty() ? std::string(kTouchControllerProfile) : controller_profile_};
  }
  return {kSimpleControllerProfile};
}

std::string InputManager::GetCurrentInteractionProfile(Hand hand) const {
  std::vector<std::string> candidates = GetCurrentInteractionProfileCandidates(hand);
  return candidates.empty() ? std::string() : candidates.front();
}

std::vector<std::string> InputManager::GetActiveInteractionProfiles(Hand hand) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> profiles;
  std::string current = GetCurrentInteractionProfile(hand);
  AddProfile(&profiles, current);
  const bool hand_tracked = hands_[hand].tracked;
  if (!automation_[hand].profile_set && receiver_ != nullptr && (controllers_[hand].active || hand_tracked)) {
    if (current.rfind("/interaction_profiles/meta/", 0) == 0 || current == kTouchControllerProfile) {
      AddProfile(&profiles, kTouchControllerProfile);
    }
    AddProfile(&profiles, kSimpleControllerProfile);
    if (hand_tracked) AddProfile(&profiles, kHandInteractionProfile);
  }
  return profiles;
}

// ---- automation ----

InputManager::AutomationState InputManager::GetAutomationState(Hand hand) const {
  std::lock_guard lock(mutex_);
  return automation_[hand];
}

void InputManager::SetAutomationInteractionProfile(Hand hand, const std::string& profile, bool active) {
  std::lock_guard lock(mutex_);
  automation_[hand].profile_set = true;
  automation_[hand].active = active;
  automation_[hand].profile = profile;
}

void InputManager::SetAutomationBoolean(Hand hand, const std::string& component, bool value) {
  std::lock_guard lock(mutex_);
  automation_[hand].booleans[component] = value;
}

void InputManager::SetAutomationFloat(Hand hand, const std::string& component, float value) {
  std::lock_guard lock(mutex_);
  automation_[hand].floats[component] = value;
}

void InputManager::SetAutomationVector2f(Hand hand, const std::string& component, XrVector2f value) {
  std::lock_guard lock(mutex_);
  automation_[hand].vectors[component] = value;
}

void InputManager::SetAutomationPose(Hand hand, const std::string& component, const XrPosef& pose) {
  std::lock_guard lock(mutex_);
  automation_[hand].poses[component] = pose;
}

}  // namespace tavrel
