/*
 * Extrapolates a head pose along world-frame angular and linear velocity, optionally moving a neck
 * pivot instead of the eyes. PredictRing keeps up to 16 recent packet poses and counts prediction
 * calls that see no new packet; note_call tells the caller when to use the unextrapolated pose
 * instead.
 */
#include "tracking/prediction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavsrv::tracking {

Extrapolation extrapolate(const Pose& pose, const glm::vec3& omega, const glm::vec3& velocity, float rotation_s,
                          float position_s, const NeckModel& neck) {
  const glm::quat q = to_glm(pose.orientation);
  glm::quat predicted = q;
  const float speed = glm::length(omega);
  if (speed > 1e-6f) {
    // Rate is capped at 10 rad/s; for example, 2 rad/s over a 0.07 s horizon turns 0.14 rad, so
    // half is 0.07.
    const float rate = std::min(speed, kMaxAngularRate);
    const float half = rotation_s * rate * 0.5f;
    const glm::vec3 axis = omega / speed * std::sin(half);
    const glm::quat delta(std::cos(half), axis.x, axis.y, axis.z);
    predicted = delta * q;  // world-frame velocity: delta on the left
    // Renormalises against float drift; a near-zero result falls back to the identity rotation.
    const float length = std::sqrt(predicted.x * predicted.x + predicted.y * predicted.y + predicted.z * predicted.z +
                                   predicted.w * predicted.w);
    if (length >= 1e-8f)
      predicted = glm::quat(predicted.w / length, predicted.x / length, predicted.y / length, predicted.z / length);
    else
      predicted = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  }
  Extrapolation out;
  out.pose.orientation = from_glm(predicted);
  if (!neck.enabled) {
    out.pose.position = pose.position + velocity * position_s;
    out.pivot_speed = glm::length(velocity);
    return out;
  }
  // The eye sits up and forward of the pivot in head space, with forward along -z.
  const glm::vec3 eye_offset(0.0f, neck.up_m, -neck.forward_m);
  const glm::vec3 e = q * eye_offset;
  const glm::vec3 e_predicted = predicted * eye_offset;
  // The eye velocity includes the orbit ω × e around the pivot; subtracting it leaves the pivot's
  // own velocity.
  const glm::vec3 pivot_velocity = velocity - glm::cross(omega, e);
  // Moves the pivot linearly, then reattaches the eye offset rotated by the predicted orientation.
  out.pose.position = (pose.position - e) + pivot_velocity * position_s + e_predicted;
  out.pivot_speed = glm::length(pivot_velocity);
  return out;
}

bool PredictRing::note_call(int64_t packet_timestamp, const Pose& pose) {
  // A repeated packet timestamp means no new packet since the last call.
  if (!entries.empty() && entries.back().timestamp == packet_timestamp) {
    if (stale_calls < std::numeric_limits<uint32_t>::max()) ++stale_calls;
    // Falls back when rotation prediction is off or after 15 consecutive stale calls.
    return rotation_horizon_ns == 0 || stale_calls >= kStaleFallbackCalls;
  }
  entries.push_back({packet_timestamp, pose});
  while (entries.size() > kPredictRingLength) entries.pop_front();
  // A new packet resets the stale count.
  stale_calls = 0;
  return rotation_horizon_ns == 0;
}

}  // namespace tavsrv::tracking
