// Pose arithmetic on OpenXR types, done with glm.
#pragma once

#include <openxr_compat.h>

namespace tavrel {

XrVector3f RotateVector(const XrQuaternionf& q, const XrVector3f& v);
// a then b: orientation a*b, position a.p + a.q applied to b.p.
XrPosef ComposePose(const XrPosef& a, const XrPosef& b);
// pose expressed in base's frame; base's inverse rotation is its conjugate
// divided by its squared length. A zero-length orientation result becomes
// the identity when normalise is set.
XrPosef RelativePose(const XrPosef& base, const XrPosef& pose, bool normalise);
// Seven finite numbers and an orientation whose length is within tolerance of 1.
bool IsValidPose(const XrPosef& pose, float tolerance);
// Angle in degrees between two orientations.
float AngleBetweenDegrees(const XrQuaternionf& a, const XrQuaternionf& b);

}  // namespace tavrel
