// What the input state reads of the headset's tracking.
//
// The tracking receiver adapter of the streaming bridge implements this; the
// session attaches it to the InputManager while a client is connected.
#pragma once

#include <openxr_compat.h>

#include <cstddef>
#include <cstdint>

#include "input/tracking_history.h"

namespace tavrel {

// One controller as carried in a tracking sample. The pose stays zero while
// the controller is not tracked; inputs arrive whenever it is connected.
struct ControllerSample {
  XrPosef pose{{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  XrVector3f linear_velocity{0.0f, 0.0f, 0.0f};
  XrVector3f angular_velocity{0.0f, 0.0f, 0.0f};
  float trigger = 0.0f;     // 0 to 1
  float grip = 0.0f;        // 0 to 1
  float thumbstick_x = 0.0f;  // about -1 to 1
  float thumbstick_y = 0.0f;
  uint8_t touch_bits = 0;   // bit 0 primary, 1 secondary, 2 trigger, 3 thumbstick touched
};

// Bits of TrackingSample::flags.
enum TrackingFlags : uint32_t {
  kLeftConnected = 1u << 2,
  kRightConnected = 1u << 3,
  kLeftPositionFresh = 1u << 4,
  kRightPositionFresh = 1u << 5,
  kLeftTracked = 1u << 6,
  kRightTracked = 1u << 7,
};

// Bits of TrackingSample::buttons.
enum TrackingButtons : uint32_t {
  kButtonA = 1u << 0,
  kButtonB = 1u << 1,
  kButtonX = 1u << 2,
  kButtonY = 1u << 3,
  kButtonMenu = 1u << 4,
  kButtonLeftThumbstick = 1u << 5,
  kButtonRightThumbstick = 1u << 6,
};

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
  // Controllers, left then right, with the TrackingFlags and TrackingButtons.
  uint32_t flags = 0;
  uint32_t buttons = 0;
  ControllerSample controllers[2];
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
  // Tracking packets received since the source started; safe from any thread.
  virtual uint64_t PacketsReceived() const { return 0; }
  // The samples received after the one numbered after_number (numbered from
  // 1 in order of arrival), oldest first, on the runtime's steady clock; at
  // most capacity. newest_number gets the last one's number. A source
  // without a history gives none.
  virtual size_t ReadSamplesSince(uint64_t /*after_number*/, HistorySample* /*out*/, size_t /*capacity*/,
                                  uint64_t* /*newest_number*/) {
    return 0;
  }
};

}  // namespace tavrel
