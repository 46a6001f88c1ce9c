// The two tracked hands from the stream: tracked and fresh state with the
// hold time, the 26 joints, the poses derived from them, the smoothed finger
// gestures and the grip pose built from the wrist and the grip calibration.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "input/diag_throttle.h"
#include "input/hand_calibration.h"
#include "input/hand_gestures.h"
#include "input/input_tuning.h"

namespace tavrel {

// Written by the frame thread's update and by the connection check's detach;
// read (and the gesture smoothing advanced) by locate, hand-joint and action
// calls on any thread. The lock guards the hand blocks and the grip log times;
// the calibrations keep their own locks and are read before it is taken.
class TrackedHands {
 public:
  static constexpr int kStreamedHandPoints = 27;
  using StreamedPoints = float[2][kStreamedHandPoints * 3];

  struct StreamingHandState {
    bool tracked = false;
    bool fresh = false;
    bool seen = false;
    int64_t last_seen_ns = 0;
    HandJoints joints{};
    float smoothed_curl = 0.0f;
    float smoothed_grasp = 0.0f;
    bool thumb_extended = false;
    uint32_t curl_queries = 0;
  };

  struct Settings {
    ControllerTuning tuning;
    // Calibration files; empty paths select the logs folder.
    std::string grip_file;
    std::string fingers_file;
    DiagSink diag_sink;
  };

  explicit TrackedHands(Settings settings);
  ~TrackedHands();
  TrackedHands(const TrackedHands&) = delete;
  TrackedHands& operator=(const TrackedHands&) = delete;

  // The newest streamed points with the mask of hands tracked in them.
  void Update(const StreamedPoints& points, uint32_t mask, bool hands_mode, int64_t now_ns);
  // A detached client leaves no hand tracked or fresh.
  void Forget();

  bool IsTracked(int hand) const;
  bool IsFresh(int hand) const;
  XrQuaternionf Orientation(int hand) const;
  // The pose of a hand-interaction component, from the stored joints.
  XrPosef ComponentPose(int hand, const std::string& component) const;
  // false (nothing written) unless the hand is tracked.
  bool GetJointLocations(int hand, XrHandJointLocationEXT* joints) const;
  // The grip pose from the wrist and the calibration, for a hand holding no
  // controller.
  XrPosef GripFromWrist(int hand, int64_t now_ns);

  // Gestures of a fresh hand; the curl and grasp are smoothed per query.
  float IndexCurl(int hand);
  float GraspValue(int hand);
  float PinchValue(int hand) const;
  bool ThumbExtended(int hand);

 private:
  const Settings settings_;
  std::unique_ptr<GripCalibration> grip_calibration_;
  std::unique_ptr<FingerCalibration> finger_calibration_;
  mutable std::mutex mutex_;
  StreamingHandState hands_[2];
  int64_t grip_log_ns_[2] = {0, 0};
};

}  // namespace tavrel
