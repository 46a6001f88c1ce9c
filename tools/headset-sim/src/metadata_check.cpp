/*
 * Checks each video unit's metadata against fixed rules and against the previous unit seen,
 * returning one readable problem string per failed rule, each prefixed with the frame index. The
 * check keeps state (the last source frame index and pts), so units must be passed in arrival
 * order.
 */
#include "metadata_check.h"

#include <cmath>

namespace headset_sim {
namespace {

// Allowed deviation of the quaternion's length from 1: a norm of 1.0005 passes, while 1.002 fails.
constexpr float kUnitQuaternionTolerance = 1e-3f;

// Any zero, negative, NaN or infinite tangent makes the set unusable.
bool usable_tangents(const float (&t)[4]) {
  for (const float v : t)
    if (!std::isfinite(v) || v <= 0.0f) return false;
  return true;
}

}  // namespace

std::vector<std::string> MetadataCheck::check(const VideoUnit& unit) {
  std::vector<std::string> problems;
  const auto& m = unit.metadata;
  const std::string frame = "frame " + std::to_string(m.source_frame_index) + ": ";
  if (m.pose_record_match != 1) problems.push_back(frame + "pose_record_match is " + std::to_string(m.pose_record_match));
  // Frame indices must strictly increase, so a repeated index is reported, while equal pts values
  // pass the check below.
  if (last_source_frame_index_ && m.source_frame_index <= *last_source_frame_index_)
    problems.push_back(frame + "source_frame_index does not move forward (previous " +
                       std::to_string(*last_source_frame_index_) + ")");
  if (last_pts_ && unit.pts < *last_pts_) problems.push_back(frame + "pts goes backwards");
  const float* q = m.render_orientation;
  const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!std::isfinite(norm) || std::fabs(norm - 1.0f) > kUnitQuaternionTolerance)
    problems.push_back(frame + "render orientation is not a unit quaternion");
  for (const float p : m.render_position)
    if (!std::isfinite(p)) {
      problems.push_back(frame + "render position is not finite");
      break;
    }
  if (!usable_tangents(m.left_tangents) || !usable_tangents(m.right_tangents))
    problems.push_back(frame + "eye tangents are not positive numbers");
  // The state is updated even when problems were found, so after a backward jump the next in-order
  // unit is judged against the lower index.
  last_source_frame_index_ = m.source_frame_index;
  last_pts_ = unit.pts;
  return problems;
}

}  // namespace headset_sim
