// InputManager: the action system's questions answered in OpenXR terms —
// component values per hand and interaction profile, hand gestures, the
// interaction profile rules and the simulated input that takes precedence.
#include <numbers>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "input/input_manager.h"

namespace tavrel {
namespace {

// The three ready components, which read true only while the receiver is attached and the hand is
// tracked.
bool IsReadyComponent(const std::string& c) {
  return c == "pinch_ext/ready_ext" || c == "grasp_ext/ready_ext" || c == "aim_activate_ext/ready_ext";
}

}  // namespace

// The nine component paths of the hand interaction profile, matched exactly. Under any other named
// profile their boolean and float reads are false and 0. Their vector reads are (0, 0) under every
// profile. With no profile, their poses come from the tracked hand while it is tracked.
bool InputManager::IsHandInteractionComponent(const std::string& c) {
  return c == "pinch_ext/pose" || c == "pinch_ext/value" || c == "pinch_ext/ready_ext" || c == "poke_ext/pose" ||
         c == "grasp_ext/value" || c == "grasp_ext/ready_ext" || c == "aim_activate_ext/value" ||
         c == "aim_activate_ext/ready_ext" || c == "grip_surface/pose";
}

// ---- hand gestures ----

float InputManager::GetTrackedIndexCurl(Hand hand) { return hands_.IndexCurl(hand); }

float InputManager::GetTrackedGraspValue(Hand hand) { return hands_.GraspValue(hand); }

float InputManager::GetTrackedPinchValue(Hand hand) const { return hands_.PinchValue(hand); }

bool InputManager::GetTrackedThumbExtended(Hand hand) { return hands_.ThumbExtended(hand); }

// ---- per-hand values ----

float InputManager::GetTriggerValue(Hand hand) {
  // While hand input is engaged (attached, controller inactive, hand fresh), the trigger is the
  // index finger's curl; otherwise it is the controller's streamed trigger.
  if (IsHandInputEngaged(hand)) return GetTrackedIndexCurl(hand);
  return controllers_.InputsOf(hand).trigger;
}

float InputManager::GetGrabValue(Hand hand) {
  // Same switch as the trigger: the hand's grasp replaces the controller's grip while hand input
  // is engaged.
  if (IsHandInputEngaged(hand)) return GetTrackedGraspValue(hand);
  return controllers_.InputsOf(hand).grip;
}

XrVector2f InputManager::GetThumbstickValue(Hand hand) const { return controllers_.InputsOf(hand).thumbstick; }

// Always the left controller's menu button; the right hand's inputs are not consulted.
bool InputManager::GetMenuClick() const { return controllers_.InputsOf(Left).menu_click; }

// ---- components ----

bool InputManager::GetButtonClick(Hand hand, const std::string& c) {
  // A simulated click for this component answers before any tracked state.
  if (auto simulated = profiles_.SimulatedClick(hand, c)) return *simulated;
  const ControllerTracking::Inputs in = controllers_.InputsOf(hand);
  const bool right = hand == Right;
  if (c == "menu/click") return in.menu_click;
  // Clicks from analogue values use a 0.5 threshold on the value GetTriggerValue returns, so an
  // engaged hand's index curl of 0.6 clicks and 0.4 does not.
  if (c == "select/click" || c == "trigger/click" || c == "trigger") return GetTriggerValue(hand) > 0.5f;
  if (c == "squeeze" || c == "squeeze/click") return GetGrabValue(hand) > 0.5f;
  // A trigger value above 0.01 also reads as touched, so a pressed trigger reports touch even with
  // its touch bit clear; with hand input engaged this value is the curl.
  if (c == "trigger/touch") return (in.touch_bits & 0x4) != 0 || GetTriggerValue(hand) > 0.01f;
  if (c == "thumbstick/click") return (in.buttons & (right ? kButtonRightThumbstick : kButtonLeftThumbstick)) != 0;
  if (c == "thumbstick/touch" || c == "thumbrest/touch") {
    // With hand input engaged, the thumb counts as touching while it is not extended; otherwise
    // the streamed touch bit decides.
    return IsHandInputEngaged(hand) ? !GetTrackedThumbExtended(hand) : (in.touch_bits & 0x8) != 0;
  }
  // Primary and secondary are A and B on the right hand and X and Y on the left; the other hand's
  // names fall through and read false.
  const bool primary_touch = right ? c == "a/touch" : c == "x/touch";
  const bool secondary_touch = right ? c == "b/touch" : c == "y/touch";
  if (primary_touch || secondary_touch) {
    if (IsHandInputEngaged(hand)) return !GetTrackedThumbExtended(hand);
    uint32_t click = primary_touch ? (right ? kButtonA : kButtonX) : (right ? kButtonB : kButtonY);
    uint8_t touch = primary_touch ? 0x1 : 0x2;
    // Pressing counts as touching: the right hand with kButtonA set and touch bit 0x1 clear still
    // reads a/touch as true.
    return (in.touch_bits & touch) != 0 || (in.buttons & click) != 0;
  }
  if (right && c == "a/click") return (in.buttons & kButtonA) != 0;
  if (right && c == "b/click") return (in.buttons & kButtonB) != 0;
  if (!right && c == "x/click") return (in.buttons & kButtonX) != 0;
  if (!right && c == "y/click") return (in.buttons & kButtonY) != 0;
  // Ready components follow hand tracking, not any controller button; every other path, known or
  // not, reads false.
  if (IsReadyComponent(c)) return HandTrackedWhileAttached(hand);
  return false;
}

// The profile-less forms pass an empty profile, which applies no profile filter, so hand
// interaction components reach the per-component rules instead of being forced to false or zero.
bool InputManager::GetBooleanComponent(Hand hand, const std::string& c) { return GetBooleanComponentForProfile(hand, c, ""); }
float InputManager::GetFloatComponent(Hand hand, const std::string& c) { return GetFloatComponentForProfile(hand, c, ""); }
XrVector2f InputManager::GetVector2fComponent(Hand hand, const std::string& c) {
  return GetVector2fComponentForProfile(hand, c, "");
}
XrPosef InputManager::GetPoseComponent(Hand hand, const std::string& c) { return GetPoseComponentForProfile(hand, c, ""); }

bool InputManager::GetBooleanComponentForProfile(Hand hand, const std::string& c, const std::string& profile) {
  // GetButtonClick checks SimulatedClick again when reached, so a boolean can be simulated under
  // either name.
  if (auto simulated = profiles_.SimulatedBoolean(hand, c)) return *simulated;
  // Under the hand interaction profile only the three ready components can be true; pinch and
  // grasp values are not thresholded into booleans here.
  if (profile == kHandInteractionProfile) return IsReadyComponent(c) && HandTrackedWhileAttached(hand);
  // A named controller profile never reports hand interaction components.
  if (!profile.empty() && IsHandInteractionComponent(c)) return false;
  return GetButtonClick(hand, c);
}

float InputManager::GetFloatComponentForProfile(Hand hand, const std::string& c, const std::string& profile) {
  if (auto simulated = profiles_.SimulatedFloat(hand, c)) return *simulated;
  const bool hand_tracked = HandTrackedWhileAttached(hand);
  // The hand interaction profile reads grasp from the hand without the tracking check, pinch and
  // aim-activate only while tracked and attached, and anything else as its boolean, 1 or 0.
  if (profile == kHandInteractionProfile) {
    if (c == "grasp_ext/value") return GetTrackedGraspValue(hand);
    if (c == "pinch_ext/value" || c == "aim_activate_ext/value") return hand_tracked ? GetTrackedPinchValue(hand) : 0.0f;
    // This boolean path checks SimulatedBoolean, so with no simulated float, a simulated boolean
    // of the same component answers as 1.0 or 0.0.
    return GetBooleanComponentForProfile(hand, c, profile) ? 1.0f : 0.0f;
  }
  // Under a controller profile, hand interaction components read 0.
  if (!profile.empty() && IsHandInteractionComponent(c)) return 0.0f;
  if (c == "select/value" || c == "trigger/value" || c == "trigger") return GetTriggerValue(hand);
  if (c == "squeeze/value" || c == "squeeze") return GetGrabValue(hand);
  // The stick axes come straight from the controller, also while hand input is engaged.
  if (c == "thumbstick/x") return controllers_.InputsOf(hand).thumbstick.x;
  if (c == "thumbstick/y") return controllers_.InputsOf(hand).thumbstick.y;
  // Reached only with no profile, so profile-less reads get the hand's values too.
  if (c == "pinch_ext/value" || c == "aim_activate_ext/value") return hand_tracked ? GetTrackedPinchValue(hand) : 0.0f;
  if (c == "grasp_ext/value") return GetTrackedGraspValue(hand);
  // Any remaining component, such as a/click, reads 1.0 when its boolean is true and 0.0
  // otherwise.
  return GetBooleanComponentForProfile(hand, c, profile) ? 1.0f : 0.0f;
}

XrVector2f InputManager::GetVector2fComponentForProfile(Hand hand, const std::string& c, const std::string& profile) {
  // Only the whole thumbstick has a vector value; the hand interaction profile, its components and
  // any other path read (0, 0).
  if (auto simulated = profiles_.SimulatedVector2f(hand, c)) return *simulated;
  if (profile == kHandInteractionProfile || IsHandInteractionComponent(c)) return {0.0f, 0.0f};
  if (c == "thumbstick") return controllers_.InputsOf(hand).thumbstick;
  return {0.0f, 0.0f};
}

XrPosef InputManager::AimPitched(XrPosef pose) const {
  // Degrees to radians: an aim_pitch_degrees of 30 gives about 0.524.
  float radians = settings_.tuning.aim_pitch_degrees * std::numbers::pi_v<float> / 180.0f;
  // glm takes w first while XrQuaternionf is stored x, y, z, w, so the fields are reordered on the
  // way in and out.
  glm::quat q(pose.orientation.w, pose.orientation.x, pose.orientation.y, pose.orientation.z);
  // Multiplying on the right turns about the pose's own X axis, so the pitch is relative to the
  // controller and the position is untouched.
  q = q * glm::angleAxis(radians, glm::vec3(1, 0, 0));
  pose.orientation = {q.x, q.y, q.z, q.w};
  return pose;
}

XrPosef InputManager::GetPoseComponentForProfile(Hand hand, const std::string& component,
                                                 const std::string& profile) {
  // A simulated pose answers first, under the name as asked, before palm_ext/pose is renamed.
  if (auto simulated = profiles_.SimulatedPose(hand, component)) return *simulated;
  // The palm pose of 1.0 instances is the grip surface of 1.1.
  const std::string c = component == "palm_ext/pose" ? "grip_surface/pose" : component;
  const bool hand_tracked = HandTrackedWhileAttached(hand);
  // Under the hand interaction profile, every component follows the tracked hand while it is
  // tracked.
  if (profile == kHandInteractionProfile && hand_tracked) return GetTrackedHandPose(hand, c);
  if (c == "grip/pose" || c == "aim/pose") {
    // Only the profile-less read switches grip and aim to the tracked hand; a named profile keeps
    // the controller pose, with aim pitched.
    if (profile.empty() && hand_tracked) return GetTrackedHandPose(hand, c);
    XrPosef pose = GetControllerPose(hand);
    return c == "aim/pose" ? AimPitched(pose) : pose;
  }
  if (c == "pinch_ext/pose" || c == "poke_ext/pose") {
    if (profile.empty() && hand_tracked) return GetTrackedHandPose(hand, c);
    XrPosef pose = GetControllerPose(hand);
    // Pinch and poke fall back to the controller pose moved 0.05 along the tracking frame's -Z,
    // orientation unchanged.
    pose.position.z -= 0.05f;
    return pose;
  }
  // grip_surface/pose is a hand interaction component, so with no profile and a tracked hand it is
  // answered here and never reaches GripSurfaceOf.
  if (IsHandInteractionComponent(c) && profile.empty() && hand_tracked) return GetTrackedHandPose(hand, c);
  if (c == "grip_surface/pose") return GripSurfaceOf(GetControllerPose(hand), hand);
  // Every other path reads the plain controller pose.
  return GetControllerPose(hand);
}

XrPosef InputManager::GripSurfaceOf(XrPosef grip, Hand hand) {
  // The same palm normal (+X). +Y, from the palm towards the thumb, turns
  // towards the grip's -Z (the handle), and -Z towards the straightened index
  // finger; short of a whole quarter, as a hand holds a handle tilted, so
  // that the surface's Z stays within 90 degrees of the handle's.
  constexpr float kTurn = 75.0f * std::numbers::pi_v<float> / 180.0f;
  // The palm's surface lies beside the handle: left of it in the left hand,
  // right of it in the right.
  constexpr float kPalmOffset = 0.02f;
  const glm::quat q =
      glm::quat(grip.orientation.w, grip.orientation.x, grip.orientation.y, grip.orientation.z);
  // The offset is given in the grip's frame and rotated into the tracking frame: 0.02 along -X for
  // the left hand, +X for the right.
  const glm::vec3 palm = q * glm::vec3(hand == Left ? -kPalmOffset : kPalmOffset, 0, 0);
  // The turn is about the grip's own X axis; normalising keeps a unit quaternion despite float
  // error.
  const glm::quat surface = glm::normalize(q * glm::angleAxis(-kTurn, glm::vec3(1, 0, 0)));
  grip.orientation = {surface.x, surface.y, surface.z, surface.w};
  grip.position = {grip.position.x + palm.x, grip.position.y + palm.y, grip.position.z + palm.z};
  return grip;
}

// ---- device state and interaction profiles ----

InteractionProfiles::Devices InputManager::DevicesOf(Hand hand) const {
  // Each field is read from a different part in turn, one lock at a time.
  InteractionProfiles::Devices devices;
  devices.attached = link_.IsAttached();
  devices.controller_active = controllers_.IsActive(hand);
  devices.hand_tracked = hands_.IsTracked(hand);
  return devices;
}

bool InputManager::IsInputDeviceActive(Hand hand) const { return profiles_.IsInputDeviceActive(hand, DevicesOf(hand)); }

bool InputManager::IsControllerTrackingActive(Hand hand) const {
  const InteractionProfiles::Devices devices = DevicesOf(hand);
  // A tracked hand alone counts as controller tracking here, as long as the receiver is attached.
  return devices.attached && (devices.controller_active || devices.hand_tracked);
}

std::vector<std::string> InputManager::GetCurrentInteractionProfileCandidates(Hand hand) const {
  return profiles_.CurrentCandidates(hand, DevicesOf(hand));
}

std::string InputManager::GetCurrentInteractionProfile(Hand hand) const {
  std::vector<std::string> candidates = GetCurrentInteractionProfileCandidates(hand);
  // The first candidate, or an empty string when there is none.
  return candidates.empty() ? std::string() : candidates.front();
}

std::vector<std::string> InputManager::GetActiveInteractionProfiles(Hand hand) const {
  return profiles_.ActiveProfiles(hand, DevicesOf(hand));
}

// ---- automation ----

InputManager::AutomationState InputManager::GetAutomationState(Hand hand) const { return profiles_.Automation(hand); }

// The automation setters only store into the interaction profiles, whose simulated values the
// component reads check before anything else.
void InputManager::SetAutomationInteractionProfile(Hand hand, const std::string& profile, bool active) {
  profiles_.SetAutomationProfile(hand, profile, active);
}

void InputManager::SetAutomationBoolean(Hand hand, const std::string& component, bool value) {
  profiles_.SetAutomationBoolean(hand, component, value);
}

void InputManager::SetAutomationFloat(Hand hand, const std::string& component, float value) {
  profiles_.SetAutomationFloat(hand, component, value);
}

void InputManager::SetAutomationVector2f(Hand hand, const std::string& component, XrVector2f value) {
  profiles_.SetAutomationVector2f(hand, component, value);
}

void InputManager::SetAutomationPose(Hand hand, const std::string& component, const XrPosef& pose) {
  profiles_.SetAutomationPose(hand, component, pose);
}

}  // namespace tavrel
