/*
 * Collects per-unit counts and raw samples under one mutex as units arrive, and turns the samples
 * into sorted distributions only when snapshot() is called. on_video_unit feeds frame intervals,
 * reassembly times and motion-to-picture latencies, and render-pose errors when a sent-pose log
 * was given; on_depth_unit only counts.
 */
#include "stream_stats.h"

#include <algorithm>
#include <numeric>

namespace headset_sim {

// Takes the samples by value so it can sort its own copy. Percentiles are nearest-rank without
// interpolation: with 10 samples, p50 is index 5 and p95 is index min(9, 9) = 9, the max. An empty
// input leaves every figure at 0.
Distribution distribution_of(std::vector<double> samples) {
  Distribution d;
  d.n = samples.size();
  if (samples.empty()) return d;
  std::sort(samples.begin(), samples.end());
  d.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
  d.p50 = samples[samples.size() / 2];
  d.p95 = samples[std::min(samples.size() - 1, static_cast<size_t>(0.95 * double(samples.size())))];
  d.max = samples.back();
  return d;
}

std::optional<double> motion_to_picture_ms(const tavsrv::protocol::FrameMetadata& metadata,
                                           std::chrono::steady_clock::time_point at) {
  const int64_t at_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  const int64_t sent_ns = metadata.tracking_timestamp_used_by_ue;
  const double latency = double(at_ns - sent_ns) / 1e6;
  // A sent time of 0 or less means the frame names no sample, and 10 seconds or more is rejected
  // as implausible.
  if (sent_ns <= 0 || latency < 0.0 || latency >= 10'000.0) return std::nullopt;
  return latency;
}

void StreamStats::on_video_unit(const VideoUnit& unit) {
  using ms = std::chrono::duration<double, std::milli>;
  std::lock_guard lock(mutex_);
  ++counts_.video_units;
  counts_.keyframes += unit.keyframe ? 1 : 0;
  counts_.video_bytes += unit.bytes.size();
  if (unit.metadata.pose_record_match != 1) ++counts_.units_without_valid_pose;
  // The first unit has no predecessor, so the interval count is one less than the unit count.
  if (last_completed_) intervals_.push_back(ms(unit.completed - *last_completed_).count());
  last_completed_ = unit.completed;
  reassembly_.push_back(ms(unit.completed - unit.first_fragment).count());
  if (const auto latency = motion_to_picture_ms(unit.metadata, unit.completed)) latency_.push_back(*latency);
  // A pose is looked up only for frames whose metadata marks a matching pose record; lookups that
  // miss are counted apart instead of adding an error sample.
  if (sent_poses_ != nullptr && unit.metadata.pose_record_match == 1) {
    const auto sent = sent_poses_->find(unit.metadata.tracking_timestamp_used_by_ue);
    if (sent) {
      pose_error_.push_back(angle_to_predicted_deg(*sent, unit.metadata.render_orientation, kPoseHorizon_s));
    } else {
      ++counts_.pose_unmatched;
    }
  }
}

void StreamStats::on_depth_unit(const DepthUnit& unit) {
  std::lock_guard lock(mutex_);
  ++counts_.depth_units;
  counts_.depth_bytes += unit.bytes.size();
}

StreamStatsSnapshot StreamStats::snapshot() const {
  std::lock_guard lock(mutex_);
  StreamStatsSnapshot s = counts_;
  s.frame_interval_ms = distribution_of(intervals_);
  s.reassembly_ms = distribution_of(reassembly_);
  s.motion_to_video_ms = distribution_of(latency_);
  s.pose_error_deg = distribution_of(pose_error_);
  return s;
}

}  // namespace headset_sim
