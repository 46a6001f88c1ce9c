/*
 * Measures how far a rendered pose is from the scripted head at a given time, and collects these
 * errors for decoded pictures. pose_error_at compares orientations as the rotation angle between
 * two quaternions, and positions as a distance in millimetres. PoseErrorAtDisplay maps each
 * picture's decode time onto script time using the motion origin from the SentPoseLog plus the
 * display delay. It keeps the samples under a mutex, so decoder threads can add to them while the
 * report is read.
 */
#include "pose_error.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

namespace headset_sim {

PoseError pose_error_at(const MotionScript& motion, double t_s, const float orientation_xyzw[4],
                        const float position[3]) {
  const HeadSample truth = motion.at(t_s);
  // glm's quaternion constructor takes w first, while the inputs are in x, y, z, w order.
  const glm::dquat actual(truth.orientation.w, truth.orientation.x, truth.orientation.y, truth.orientation.z);
  glm::dquat rendered(orientation_xyzw[3], orientation_xyzw[0], orientation_xyzw[1], orientation_xyzw[2]);
  const double length = glm::length(rendered);
  PoseError e;
  // A near-zero quaternion cannot be normalised, so it counts as the worst case, 180 degrees.
  if (length > 1e-6) {
    rendered /= length;
    // abs() treats q and -q as the same rotation, and min() keeps rounding above 1 out of acos. A
    // dot of 0.9659 gives 2 x 15 = 30 degrees.
    const double dot = std::min(1.0, std::abs(glm::dot(glm::normalize(actual), rendered)));
    e.angle_deg = 2.0 * std::acos(dot) * 180.0 / M_PI;
  } else {
    e.angle_deg = 180.0;
  }
  const glm::dvec3 offset = glm::dvec3(position[0], position[1], position[2]) - glm::dvec3(truth.position);
  e.position_mm = glm::length(offset) * 1000.0;
  return e;
}

PoseErrorAtDisplay::PoseErrorAtDisplay(MotionScript motion, double display_delay_ms, const SentPoseLog& sent)
    : motion_(motion), display_delay_ms_(display_delay_ms), sent_(sent) {}

void PoseErrorAtDisplay::on_picture_decoded(const tavsrv::protocol::FrameMetadata& metadata,
                                            std::chrono::steady_clock::time_point decoded) {
  const auto origin = sent_.motion_origin_ns();
  // Pictures with no matching pose, or decoded before the motion origin is set, are only counted.
  if (metadata.pose_record_match != 1 || !origin) {
    std::lock_guard lock(mutex_);
    ++without_pose_;
    return;
  }
  const int64_t decoded_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(decoded.time_since_epoch()).count();
  // A picture decoded 2.5 s after the origin, with an 11 ms delay, is compared at t = 2.511 s.
  const double t_s = double(decoded_ns - *origin) / 1e9 + display_delay_ms_ / 1e3;
  const PoseError e = pose_error_at(motion_, t_s, metadata.render_orientation, metadata.render_position);
  std::lock_guard lock(mutex_);
  angle_deg_.push_back(e.angle_deg);
  position_mm_.push_back(e.position_mm);
}

PoseErrorReport PoseErrorAtDisplay::report() const {
  std::lock_guard lock(mutex_);
  PoseErrorReport r;
  r.display_delay_ms = display_delay_ms_;
  r.angle_deg = distribution_of(angle_deg_);
  r.position_mm = distribution_of(position_mm_);
  r.without_pose = without_pose_;
  return r;
}

}  // namespace headset_sim
