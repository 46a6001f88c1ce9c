/*
 * Extrapolates a controller pose along its linear and angular velocity within fixed caps, and
 * smooths the stream of predicted poses with a filter whose cutoff follows the observed speed.
 * Each PoseFilter carries its own state between calls, so one instance serves one pose stream.
 */
#include "input/controller_prediction.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "input/xr_glm.h"

namespace tavrel {
namespace {

using xr_glm::Q;
using xr_glm::V;
using xr_glm::X;

glm::quat NormalisedOrIdentity(glm::quat q) {
  float length = glm::length(q);
  // Zero-length or non-finite quaternions become identity instead of being divided by.
  if (!(length > 1e-6f) || !std::isfinite(length)) return glm::quat(1, 0, 0, 0);
  return q / length;
}

}  // namespace

XrPosef PredictControllerPose(const ControllerMotion& motion, double horizon_seconds, float gain,
                              bool predict_rotation) {
  XrPosef pose = motion.pose;
  glm::vec3 velocity = V(motion.linear_velocity);
  glm::vec3 angular = V(motion.angular_velocity);
  float speed = glm::length(velocity);
  float omega = glm::length(angular);
  if (!(horizon_seconds > 0.0) || (!(speed > 1e-6f) && !(omega > 1e-6f))) return pose;
  // For example, 12 m/s is scaled by 0.5 down to 6 m/s, keeping the direction.
  if (speed > 6.0f) velocity *= 6.0f / speed;
  glm::vec3 displacement = velocity * static_cast<float>(horizon_seconds) * gain;
  float distance = glm::length(displacement);
  // At 6 m/s over 0.05 s with gain 1, the 0.3 m step is cut to 0.25 m.
  if (distance > 0.25f) displacement *= 0.25f / distance;
  pose.position = X(V(pose.position) + displacement);
  if (predict_rotation && omega > 1e-4f) {
    float angle = std::min(omega * static_cast<float>(horizon_seconds), 0.44f);
    glm::quat step = glm::angleAxis(angle, angular / omega);
    pose.orientation = X(NormalisedOrIdentity(step * Q(pose.orientation)));
  }
  return pose;
}

XrPosef PoseFilter::Step(const XrPosef& predicted, int64_t now_ns) {
  double dt = has_state_ ? static_cast<double>(now_ns - last_ns_) / 1e9 : 0.0;
  float distance = glm::length(V(predicted.position) - V(filtered_.position));
  if (has_state_ && dt > 0.0 && dt <= 0.25 && distance <= 0.25f) {
    // Example: 0.01 m in 0.011 s gives a cutoff near 37.4 Hz and alpha about 0.72, while no motion
    // gives 1 Hz and alpha about 0.065.
    double cutoff = 1.0 + 40.0 * (distance / dt);
    double tau = 1.0 / (2.0 * std::numbers::pi * cutoff);
    float alpha = static_cast<float>(1.0 / (1.0 + tau / dt));
    filtered_.position = X(alpha * V(predicted.position) + (1.0f - alpha) * V(filtered_.position));
    glm::quat from = Q(filtered_.orientation), to = Q(predicted.orientation);
    float dot = glm::dot(from, to);
    // q and -q are the same rotation; flipping keeps the blend on the shorter arc.
    if (dot < 0.0f) {
      to = -to;
      dot = -dot;
    }
    // Nearly equal quaternions are blended linearly, avoiding slerp's division by a tiny sine.
    glm::quat blended = dot > 0.9999999f ? NormalisedOrIdentity(from * (1.0f - alpha) + to * alpha)
                                         : NormalisedOrIdentity(glm::slerp(from, to, alpha));
    filtered_.orientation = X(blended);
  } else {
    filtered_ = predicted;
  }
  has_state_ = true;
  last_ns_ = now_ns;
  return filtered_;
}

}  // namespace tavrel
