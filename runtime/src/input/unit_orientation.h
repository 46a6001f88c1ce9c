// The headset's orientations as the runtime takes them: a quaternion near
// unit length is scaled to it, one far from it (or all zero) is no rotation.
// The server library refuses such samples already; a pose the application
// sees as valid must be a rotation even if one slipped through.
#pragma once

namespace tavrel {

// Lengths a quaternion may arrive with and still be taken as a rotation.
inline constexpr float kMinOrientationLength = 0.5f;
inline constexpr float kMaxOrientationLength = 2.0f;

// Scales xyzw (x, y, z, w) to unit length when its length lies within
// [kMinOrientationLength, kMaxOrientationLength]; false, leaving it as it
// was, otherwise (not finite included).
bool MakeUnitOrientation(float* xyzw);

}  // namespace tavrel
