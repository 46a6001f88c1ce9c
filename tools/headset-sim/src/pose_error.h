// The pose error at display: for each decoded picture, how far the pose it
// was rendered for is from the scripted head at the moment it is shown (the
// picture leaving the decoder plus the panel's display delay).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "motion_script.h"
#include "protocol/frame_metadata.h"
#include "sent_pose_log.h"
#include "stream_stats.h"

namespace headset_sim {

struct PoseError {
  double angle_deg = 0;
  double position_mm = 0;
};

// Render orientation (x, y, z, w) and position against the script at t_s.
PoseError pose_error_at(const MotionScript& motion, double t_s, const float orientation_xyzw[4],
                        const float position[3]);

struct PoseErrorReport {
  double display_delay_ms = 0;
  Distribution angle_deg;
  Distribution position_mm;
  uint64_t without_pose = 0;  // pictures whose metadata names no valid render pose
};

class PoseErrorAtDisplay {
 public:
  // sent gives the steady-clock moment the script's time 0 stands for.
  PoseErrorAtDisplay(MotionScript motion, double display_delay_ms, const SentPoseLog& sent);

  // Any thread: a picture of `metadata` left the decoder at `decoded`.
  void on_picture_decoded(const tavsrv::protocol::FrameMetadata& metadata,
                          std::chrono::steady_clock::time_point decoded);
  PoseErrorReport report() const;

 private:
  const MotionScript motion_;
  const double display_delay_ms_;
  const SentPoseLog& sent_;
  mutable std::mutex mutex_;
  std::vector<double> angle_deg_, position_mm_;
  uint64_t without_pose_ = 0;
};

}  // namespace headset_sim
