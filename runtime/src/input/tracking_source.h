// What the input state reads of the headset's tracking.
//
// The tracking receiver adapter of the streaming bridge implements this; the
// session attaches it to the InputManager while a client is connected.
#pragma once

#include <openxr_compat.h>

#include <cstdint>

namespace tavrel {

// One head sample in the client's floor-level tracking frame.
struct TrackingSample {
  uint64_t sequence = 0;
  int64_t timestamp = 0;
  XrVector3f head_position{0.0f, 1.6f, 0.0f};
  XrQuaternionf head_orientation{0.0f, 0.0f, 0.0f, 1.0f};
  // Interpupillary distance in metres; not positive when unknown.
  float ipd = 0.0f;
  // The client's left-eye streaming field of view (radians).
  XrFovf fov{0.0f, 0.0f, 0.0f, 0.0f};
};

class TrackingSource {
 public:
  virtual ~TrackingSource() = default;
  virtual bool IsReceiving() const = 0;
  // The sample predicted for the display time, else the newest received.
  virtual bool GetPredictedPose(TrackingSample* sample) = 0;
  virtual bool GetLatestPose(TrackingSample* sample) = 0;
  // Metadata of the newest sample.
  virtual uint64_t GetTrackingSequence() const = 0;
  virtual int64_t GetTrackingTimestamp() const = 0;
  virtual double GetTrackingReceiveAgeMs() const = 0;
};

}  // namespace tavrel
