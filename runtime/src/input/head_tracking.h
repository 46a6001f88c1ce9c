// The head as the stream reports it and the eye views built from it: head
// pose, streamed IPD and field of view with the projection jitter, the LOCAL
// eye height and the engine's begin-to-end hold time.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "input/projection_jitter.h"
#include "input/tracking_source.h"

namespace tavrel {

// Written by the frame thread's update and xrEndFrame's engine report; read by
// view location, locate calls and the stream gate on any thread. The lock
// guards every field below; the fallback field of view is computed outside it.
class HeadTracking {
 public:
  struct Settings {
    JitterSettings jitter;
    uint32_t render_width = 0;
    uint32_t render_height = 0;
    // Degrees; read whenever the fallback field of view is needed.
    std::function<uint32_t()> default_fov_degrees;
  };

  explicit HeadTracking(Settings settings);

  // Head pose, IPD and field of view of a sample; the first one also captures
  // the LOCAL eye height.
  void ApplySample(const TrackingSample& sample);
  XrQuaternionf Rotation() const;
  XrPosef Pose() const;

  // `sequence` is the attached source's tracking sequence, nothing while no
  // source is attached. head, when given, is the head pose the views are
  // built around instead of the newest sample's.
  void GetEyeViews(XrView* views, uint32_t count, std::optional<uint64_t> sequence, const XrPosef* head = nullptr);
  JitterOffset AppliedJitter() const;

  bool HasUsableStreamingFov() const;
  XrFovf StreamingFov() const;
  bool SubmittedFovMatchesStreaming(const XrFovf& fov, float tolerance) const;

  float LocalEyeHeight() const;
  bool IsEyeHeightCaptured() const;

  // Takes one begin-to-end time (above 0, at most 300 ms) into the average
  // and returns the average.
  double AddEngineHold(double milliseconds);
  double EngineHoldMs() const;

 private:
  XrFovf DefaultFov() const;
  XrFovf JitteredFov(const XrFovf& fov) const;
  void StepJitterLocked(uint64_t sequence);

  const Settings settings_;
  mutable std::mutex mutex_;
  XrQuaternionf orientation_{0, 0, 0, 1};
  XrVector3f position_{0.0f, 1.6f, 0.0f};
  float streamed_ipd_ = 0.0f;
  XrFovf streamed_fov_{0, 0, 0, 0};
  XrFovf default_fov_{0, 0, 0, 0};  // the last one built from the configuration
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
