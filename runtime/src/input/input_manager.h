// The session's input state derived from the streamed tracking: the head
// pose, the eye views with their fields of view and projection jitter, the
// LOCAL eye height and the client's identity.
//
// Controllers, hands and the action-facing queries extend this class; the
// per-frame Update is where their streaming update plugs in.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "input/projection_jitter.h"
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
  };
  // The process's settings: environment, the instance's render size, the
  // runtime configuration file.
  static Settings ProcessSettings();

  explicit InputManager(Settings settings);
  ~InputManager();
  InputManager(const InputManager&) = delete;
  InputManager& operator=(const InputManager&) = delete;

  // Attach (non-null) or detach (null) the client's tracking.
  void SetTrackingReceiver(TrackingSource* receiver);
  TrackingSource* GetTrackingReceiver() const;
  bool HasTrackingReceiver() const { return GetTrackingReceiver() != nullptr; }
  void SetStreamingClientName(const std::string& name);
  std::string StreamingClientName() const;
  std::string ControllerInteractionProfile() const;
  static std::string ControllerProfileForClientName(const std::string& name);

  // Once per xrWaitFrame with the frame interval.
  void Update(float delta_seconds);

  XrQuaternionf GetHeadRotation() const;
  XrPosef GetHeadPose() const;
  uint64_t GetTrackingSequence() const;
  int64_t GetTrackingTimestamp() const;
  double GetTrackingReceiveAgeMs() const;

  // Fills count views (pose and field of view) in the tracking frame.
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

  // Whether an interaction profile is active per hand (none until
  // controllers are driven by the stream).
  bool IsProfileActive(Hand hand) const;

 private:
  XrFovf DefaultFov() const;
  XrFovf JitteredFov(const XrFovf& fov) const;
  void StepJitterLocked();
  void ApplySampleLocked(const TrackingSample& sample);

  Settings settings_;
  mutable std::mutex mutex_;
  TrackingSource* receiver_ = nullptr;
  std::string client_name_;
  std::string controller_profile_;
  XrQuaternionf head_orientation_{0, 0, 0, 1};
  XrVector3f head_position_{0.0f, 1.6f, 0.0f};
  float streamed_ipd_ = 0.0f;
  XrFovf streamed_fov_{0, 0, 0, 0};
  float eye_height_ = 0.0f;
  bool eye_height_captured_ = false;
  float jitter_x_ = 0.0f;
  float jitter_y_ = 0.0f;
  uint16_t jitter_counter_ = 0;
  uint64_t last_jitter_sequence_ = 0;
  bool jitter_sequence_seen_ = false;
  double engine_hold_ms_ = 0.0;
  bool views_logged_ = false;
};

}  // namespace tavrel
