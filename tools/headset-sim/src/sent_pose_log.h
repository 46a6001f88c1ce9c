// The head poses headset-sim has sent, by the timestamp of their tracking
// packet. A frame's metadata names the timestamp of the sample the runtime
// rendered with, so the render pose can be compared with what was sent.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "motion_script.h"

namespace headset_sim {

class SentPoseLog {
 public:
  void record(int64_t timestamp_ns, const HeadSample& sample);
  std::optional<HeadSample> find(int64_t timestamp_ns) const;
  // The steady-clock time the motion script's time 0 stands for.
  void set_motion_origin(int64_t steady_ns);
  std::optional<int64_t> motion_origin_ns() const;

 private:
  // About 45 s of tracking at 90 Hz; older frames are not looked up.
  static constexpr size_t kKept = 4096;
  mutable std::mutex mutex_;
  std::deque<std::pair<int64_t, HeadSample>> sent_;
  std::optional<int64_t> motion_origin_ns_;
};

// Smallest angle in degrees between orientation and the sent sample turned
// ahead by its angular velocity for 0 ... horizon_s: how far a render pose
// is from the sent motion, allowing for any prediction up to the horizon.
double angle_to_predicted_deg(const HeadSample& sent, const float orientation_xyzw[4], double horizon_s);

}  // namespace headset_sim
