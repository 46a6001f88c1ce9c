// Conversions between OpenXR's vector and quaternion records and glm's, for
// the input code that does its pose arithmetic in glm.
#pragma once

#include <openxr_compat.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace tavrel::xr_glm {

inline glm::vec3 V(const XrVector3f& v) { return {v.x, v.y, v.z}; }
inline XrVector3f X(const glm::vec3& v) { return {v.x, v.y, v.z}; }
inline glm::quat Q(const XrQuaternionf& q) { return glm::quat(q.w, q.x, q.y, q.z); }
inline XrQuaternionf X(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

}  // namespace tavrel::xr_glm
