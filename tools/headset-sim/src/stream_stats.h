// The sink that measures what arrives: frames, keyframes, bytes, frame
// interval, reassembly time and motion-to-video latency.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "access_unit_sink.h"
#include "sent_pose_log.h"

namespace headset_sim {

struct Distribution {
  uint64_t n = 0;
  double mean = 0, p50 = 0, p95 = 0, max = 0;
};

Distribution distribution_of(std::vector<double> samples);

// Milliseconds from sending the tracking sample the frame was rendered with
// (its timestamp comes back in the metadata and is our own steady clock) to
// `at`; none when the frame names no sample or the figure is implausible.
std::optional<double> motion_to_picture_ms(const tavsrv::protocol::FrameMetadata& metadata,
                                           std::chrono::steady_clock::time_point at);

struct StreamStatsSnapshot {
  uint64_t video_units = 0;
  uint64_t keyframes = 0;
  uint64_t video_bytes = 0;
  uint64_t units_without_valid_pose = 0;
  uint64_t depth_units = 0;
  uint64_t depth_bytes = 0;
  Distribution frame_interval_ms;
  Distribution reassembly_ms;
  // Time from sending a tracking sample to receiving the frame rendered with
  // it (the metadata echoes the sample's timestamp, which is our clock).
  Distribution motion_to_video_ms;
  // Angle between each frame's render orientation and the head motion sent,
  // allowing for prediction up to kPoseHorizon_s; frames whose tracking
  // sample is unknown are counted apart.
  Distribution pose_error_deg;
  uint64_t pose_unmatched = 0;
};

class StreamStats final : public AccessUnitSink {
 public:
  static constexpr double kPoseHorizon_s = 0.150;
  // With sent poses, the render pose of each frame is checked against them.
  explicit StreamStats(const SentPoseLog* sent_poses = nullptr) : sent_poses_(sent_poses) {}
  void on_video_unit(const VideoUnit& unit) override;
  void on_depth_unit(const DepthUnit& unit) override;
  StreamStatsSnapshot snapshot() const;

 private:
  mutable std::mutex mutex_;
  StreamStatsSnapshot counts_;
  std::optional<std::chrono::steady_clock::time_point> last_completed_;
  const SentPoseLog* sent_poses_;
  std::vector<double> intervals_, reassembly_, latency_, pose_error_;
};

}  // namespace headset_sim
