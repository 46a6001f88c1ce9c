// The session's input state derived from the streamed tracking: the head
// pose, the eye views with their fields of view and projection jitter, the
// LOCAL eye height and the client's identity.
//
// It also follows the controllers (predicted ahead and filtered), their
// inputs, the tracked hands and the headset's input mode, and answers the
// action system's questions in OpenXR terms: component values per hand and
// interaction profile, the current and active interaction profiles, and the
// simulated (automation) values that take precedence over tracking.
//
// The state lives in its parts, each with its own lock: the tracking link,
// head tracking, controllers, tracked hands and interaction profiles. This
// class holds no lock of its own and never holds two part locks at once: an
// answer that needs several parts copies what it needs out of one part before
// asking the next.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/controller_tracking.h"
#include "input/head_tracking.h"
#include "input/input_diagnostics.h"
#include "input/input_tuning.h"
#include "input/interaction_profiles.h"
#include "input/pose_timing.h"
#include "input/projection_jitter.h"
#include "input/tracked_hands.h"
#include "input/tracking_history.h"
#include "input/tracking_link.h"
#include "input/tracking_source.h"

namespace tavrel {

class InputManager {
 public:
  enum Hand : int { Left = 0, Right = 1 };

  struct Settings {
    JitterSettings jitter;
    uint32_t render_width = 0;
    uint32_t render_height = 0;
    // The fallback field of view in degrees (the TOML fov_degrees), read
    // when views are built so that a changed file takes effect.
    std::function<uint32_t()> default_fov_degrees;
    ControllerTuning tuning;
    // Steady-clock nanoseconds; the hold times and filters run on it.
    std::function<int64_t()> now_ns;
    // Calibration files; empty paths select the logs folder.
    std::string grip_file;
    std::string fingers_file;
    // Where the diagnostics lines go; empty selects the background writer
    // of runtime.log.
    DiagSink diag_sink;
    // Whether poses answer for the time asked (a PoseTimeScope) or, with
    // the user's fixed horizon, always the newest predicted pose.
    PoseTiming pose_timing;
  };

  // Simulated input of one hand; an entry answers its component before
  // anything else.
  using AutomationState = InteractionProfiles::AutomationState;
  using StreamingHandState = TrackedHands::StreamingHandState;

  static constexpr const char* kHandInteractionProfile = InteractionProfiles::kHandInteractionProfile;
  static constexpr const char* kTouchControllerProfile = InteractionProfiles::kTouchControllerProfile;
  static constexpr const char* kSimpleControllerProfile = InteractionProfiles::kSimpleControllerProfile;
  static bool IsHandInteractionComponent(const std::string& component);
  // The process's settings: environment, the instance's render size, the
  // runtime configuration file.
  static Settings ProcessSettings();

  explicit InputManager(Settings settings);
  ~InputManager();
  InputManager(const InputManager&) = delete;
  InputManager& operator=(const InputManager&) = delete;

  // Attach (non-null) or detach (null) the client's tracking. Every call on
  // the receiver is made under the tracking link's lock, so once a detach
  // returns the receiver is no longer in use and its owner may destroy it.
  void SetTrackingReceiver(TrackingSource* receiver);
  bool HasTrackingReceiver() const;
  void SetStreamingClientName(const std::string& name);
  std::string StreamingClientName() const;
  std::string ControllerInteractionProfile() const;
  static std::string ControllerProfileForClientName(const std::string& name);

  // Once per xrWaitFrame with the frame interval.
  void Update(float delta_seconds);

  XrQuaternionf GetHeadRotation() const;
  // Inside a PoseTimeScope, the head at its time (noted in the scope with
  // its flags); else the newest predicted pose.
  XrPosef GetHeadPose();
  uint64_t GetTrackingSequence() const;
  int64_t GetTrackingTimestamp() const;
  double GetTrackingReceiveAgeMs() const;

  // Fills count views (pose and field of view) in the tracking frame; inside
  // a PoseTimeScope from the head at its time, as GetHeadPose.
  void GetEyeViews(XrView* views, uint32_t count);
  // The jitter offset (pixels) applied to the views last built.
  float AppliedJitterX() const;
  float AppliedJitterY() const;

  // The client's left-eye streaming field of view, when it has one.
  bool HasStreamingFov() const;
  XrFovf StreamingFov() const;
  bool SubmittedFovMatchesStreaming(const XrFovf& fov, float tolerance) const;

  // LOCAL's height: the head height of the first tracking sample (0 before).
  float LocalEyeHeight() const;
  bool IsEyeHeightCaptured() const;

  // Time from xrBeginFrame to xrEndFrame, as an exponential average.
  void ReportEnginePipelineMs(double milliseconds);
  double EngineHoldMs() const;

  // Whether the hand's controller drives its interaction profile; a change
  // (controllers connecting, or the headset switching between controllers
  // and hands) makes the session announce an interaction profile change.
  bool IsProfileActive(Hand hand) const;

  // ---- controllers ----
  // Takes the controller poses of the newest sample.
  void RefreshStreamingControllers();
  // Predicted and filtered; follows the tracked hand while the controller is
  // inactive and the hand is tracked. Inside a PoseTimeScope, the
  // controller's pose at its time where the history has one.
  XrPosef GetControllerPose(Hand hand);
  // The controller at the scope's time from the history; nothing outside a
  // scope, with the fixed horizon, or without history data for it.
  std::optional<PoseAtTime> ControllerAtScopeTime(Hand hand);
  // Takes the tracking samples that arrived since the last call into the history.
  void PullTrackingHistory();
  double ControllerHorizonMs() const;
  bool IsControllerActive(Hand hand) const;
  bool IsControllerPositionFresh(Hand hand) const;
  bool IsControllerTracked(Hand hand) const;
  bool IsHandsMode() const;

  // ---- hands ----
  bool IsHandTrackingActive(Hand hand) const;
  bool IsHandFresh(Hand hand) const;
  bool IsHandInputEngaged(Hand hand) const;
  XrQuaternionf GetTrackedHandOrientation(Hand hand) const;
  XrPosef GetTrackedHandPose(Hand hand, const std::string& component);
  // 26 joints in the tracking frame; false (nothing written) unless tracked.
  bool GetHandJointLocations(Hand hand, XrHandJointLocationEXT* joints, uint32_t count) const;

  // ---- values and components ----
  float GetTriggerValue(Hand hand);
  float GetGrabValue(Hand hand);
  XrVector2f GetThumbstickValue(Hand hand) const;
  bool GetMenuClick() const;
  float GetTrackedIndexCurl(Hand hand);
  float GetTrackedGraspValue(Hand hand);
  float GetTrackedPinchValue(Hand hand) const;
  bool GetTrackedThumbExtended(Hand hand);
  bool GetButtonClick(Hand hand, const std::string& component);
  bool GetBooleanComponent(Hand hand, const std::string& component);
  float GetFloatComponent(Hand hand, const std::string& component);
  XrVector2f GetVector2fComponent(Hand hand, const std::string& component);
  XrPosef GetPoseComponent(Hand hand, const std::string& component);
  bool GetBooleanComponentForProfile(Hand hand, const std::string& component, const std::string& profile);
  float GetFloatComponentForProfile(Hand hand, const std::string& component, const std::string& profile);
  XrVector2f GetVector2fComponentForProfile(Hand hand, const std::string& component, const std::string& profile);
  XrPosef GetPoseComponentForProfile(Hand hand, const std::string& component, const std::string& profile);

  // ---- device state and interaction profiles ----
  bool IsInputDeviceActive(Hand hand) const;
  bool IsControllerTrackingActive(Hand hand) const;
  std::string GetCurrentInteractionProfile(Hand hand) const;
  std::vector<std::string> GetCurrentInteractionProfileCandidates(Hand hand) const;
  std::vector<std::string> GetActiveInteractionProfiles(Hand hand) const;

  // ---- automation ----
  AutomationState GetAutomationState(Hand hand) const;
  void SetAutomationInteractionProfile(Hand hand, const std::string& profile, bool active);
  void SetAutomationBoolean(Hand hand, const std::string& component, bool value);
  void SetAutomationFloat(Hand hand, const std::string& component, float value);
  void SetAutomationVector2f(Hand hand, const std::string& component, XrVector2f value);
  void SetAutomationPose(Hand hand, const std::string& component, const XrPosef& pose);

 private:
  void NoteHorizonSource();
  // The body at the scope's time, from the history (the head as the lazy
  // camera shows it); see ControllerAtScopeTime. Kept in the scope, so that
  // reading it again in the same call looks nothing up.
  std::optional<PoseAtTime> AtScopeTime(TrackingHistory::Body body);
  void UpdateHands(bool hands_mode);
  int64_t NowNs() const;
  InteractionProfiles::Devices DevicesOf(Hand hand) const;
  bool HandTrackedWhileAttached(Hand hand) const;
  XrPosef AimPitched(XrPosef pose) const;
  // A controller's grip surface from its grip: beside the handle on the
  // palm's side, turned about +X towards the handle.
  static XrPosef GripSurfaceOf(XrPosef grip, Hand hand);

  const Settings settings_;
  const DiagSink diag_sink_;
  InputDiagnostics diagnostics_;  // written by the frame thread, engine holds by xrEndFrame's
  TrackingLink link_;
  TrackingHistory history_;
  HeadTracking head_;
  ControllerTracking controllers_;
  TrackedHands hands_;
  InteractionProfiles profiles_;
};

}  // namespace tavrel
