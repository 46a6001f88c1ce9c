// Gestures and orientation derived from the 26 tracked joints of one hand
// (XrHandJointEXT order, tracking frame, metres).
#pragma once

#include <openxr_compat.h>

#include <array>

#include "input/hand_calibration.h"

namespace tavrel {

using HandJoints = std::array<XrVector3f, XR_HAND_JOINT_COUNT_EXT>;

// The hand's orientation: y along wrist to palm, x across the knuckles
// (towards the thumb side of a right hand), z the palm normal.
XrQuaternionf TrackedHandOrientation(const HandJoints& joints, bool left_hand);

// Unsmoothed index curl and grasp (0 open to 1 closed), gains applied.
float RawIndexCurl(const HandJoints& joints, float gain);
float RawGrasp(const HandJoints& joints, float gain);
// 1 with thumb and index tips 1.5 cm apart or closer, 0 at 6.5 cm or more.
float PinchValue(const HandJoints& joints);

struct ThumbShape {
  // Cosine of the angle at the thumb's proximal joint (-1 straight).
  float bend_cosine = -1.0f;
  // Thumb tip to index proximal joint.
  float tuck_distance = 0.0f;
};
ThumbShape MeasureThumb(const HandJoints& joints);
// The extended answer with hysteresis between the extend and release thresholds.
bool NextThumbExtended(bool previous, const ThumbShape& thumb, const FingerTunables& tunables);

}  // namespace tavrel
