/*
 * Quaternion helpers on x, y, z, w vectors, shared by pose sampling and the lazy camera filter.
 */
#include "tracking/head_pose.h"

#include <algorithm>

namespace tavsrv::tracking {

glm::vec4 normalise_quat(const glm::vec4& q) { return q / std::max(glm::length(q), 1e-9f); }

glm::vec4 nlerp_short(const glm::vec4& a, const glm::vec4& b, float u) {
  // q and -q are the same rotation, so flipping b when the dot product is negative keeps the blend
  // on the shorter arc.
  const float s = glm::dot(a, b) < 0.0f ? -1.0f : 1.0f;
  return normalise_quat(a + u * (s * b - a));
}

}  // namespace tavsrv::tracking
