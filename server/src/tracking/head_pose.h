// Head pose as handed to the runtime, and the quaternion helpers the
// sampling, filtering and prediction steps share.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace tavsrv::tracking {

struct Pose {
  glm::vec3 position{0.0f};
  glm::vec4 orientation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w as on the wire
};

// Divides by max(length, 1e-9).
glm::vec4 normalise_quat(const glm::vec4& q);
// normalise(a + u (s b - a)) with s = -1 when dot(a, b) < 0: the short way round.
glm::vec4 nlerp_short(const glm::vec4& a, const glm::vec4& b, float u);

inline glm::quat to_glm(const glm::vec4& q) { return glm::quat(q.w, q.x, q.y, q.z); }
inline glm::vec4 from_glm(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

}  // namespace tavsrv::tracking
