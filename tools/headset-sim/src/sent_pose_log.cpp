/*
 * Keeps a bounded, time-ordered history of the head samples sent in tracking packets, looked up by
 * exact timestamp, together with the steady-clock origin of the motion script. Every access takes
 * the mutex, so the tracking thread can record while other threads look up. angle_to_predicted_deg
 * scans forward predictions of one sent sample for the one closest to a render orientation.
 */
#include "sent_pose_log.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>

namespace headset_sim {

void SentPoseLog::record(int64_t timestamp_ns, const HeadSample& sample) {
  std::lock_guard lock(mutex_);
  sent_.emplace_back(timestamp_ns, sample);
  // Once the history is past kKept entries the oldest is dropped, and lookups for older timestamps
  // return nullopt.
  if (sent_.size() > kKept) sent_.pop_front();
}

std::optional<HeadSample> SentPoseLog::find(int64_t timestamp_ns) const {
  std::lock_guard lock(mutex_);
  // Timestamps are recorded in increasing order.
  const auto it = std::lower_bound(sent_.begin(), sent_.end(), timestamp_ns,
                                   [](const auto& entry, int64_t t) { return entry.first < t; });
  if (it == sent_.end() || it->first != timestamp_ns) return std::nullopt;
  return it->second;
}

void SentPoseLog::set_motion_origin(int64_t steady_ns) {
  std::lock_guard lock(mutex_);
  motion_origin_ns_ = steady_ns;
}

std::optional<int64_t> SentPoseLog::motion_origin_ns() const {
  std::lock_guard lock(mutex_);
  return motion_origin_ns_;
}

double angle_to_predicted_deg(const HeadSample& sent, const float orientation_xyzw[4], double horizon_s) {
  const glm::quat start(sent.orientation.w, sent.orientation.x, sent.orientation.y, sent.orientation.z);
  const glm::quat render(orientation_xyzw[3], orientation_xyzw[0], orientation_xyzw[1], orientation_xyzw[2]);
  const float speed = glm::length(sent.angular_velocity);
  // With no rotation the angle is zero whatever the axis, so the y axis is an arbitrary choice.
  const glm::vec3 axis = speed > 1e-6f ? sent.angular_velocity / speed : glm::vec3(0, 1, 0);
  constexpr double kStep_s = 0.0025;
  double best = std::numeric_limits<double>::max();
  // Candidates are taken every 2.5 ms from 0 to the horizon inclusive, with the epsilon absorbing
  // accumulated rounding: a 0.05 s horizon gives 21 candidates. A negative horizon tests none and
  // returns the largest double.
  for (double dt = 0.0; dt <= horizon_s + 1e-9; dt += kStep_s) {
    // Left-multiplying applies the turn in the world frame, matching the world-frame angular
    // velocity.
    const glm::quat ahead = glm::angleAxis(static_cast<float>(speed * dt), axis) * start;
    const double dot = std::min(1.0, std::abs(static_cast<double>(glm::dot(glm::normalize(ahead), glm::normalize(render)))));
    best = std::min(best, 2.0 * std::acos(dot) * 180.0 / M_PI);
  }
  return best;
}

}  // namespace headset_sim
