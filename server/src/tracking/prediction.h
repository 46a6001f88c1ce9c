// Head pose extrapolation along the measured velocities, with an optional
// neck model that turns the head about a pivot below and behind the eyes.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "tracking/head_pose.h"
#include "tracking/tracking_config.h"

namespace tavsrv::tracking {

inline constexpr float kMaxAngularRate = 10.0f;  // rad/s

struct Extrapolation {
  Pose pose;
  float pivot_speed = 0.0f;  // |v_p|, equal to |v| without the neck model
};

// rotation_s / position_s: horizons in seconds; omega in rad/s, world frame; v in m/s.
Extrapolation extrapolate(const Pose& pose, const glm::vec3& omega, const glm::vec3& velocity, float rotation_s,
                          float position_s, const NeckModel& neck);

inline constexpr size_t kPredictRingLength = 16;
// From this many consecutive calls without a new packet on, no extrapolation.
inline constexpr uint32_t kStaleFallbackCalls = 15;

struct PredictRingEntry {
  int64_t timestamp = 0;
  Pose pose;
};

struct PredictRing {
  std::mutex mutex;
  std::deque<PredictRingEntry> entries;
  uint32_t stale_calls = 0;
  uint32_t call_counter = 0;
  int64_t rotation_horizon_ns = 0;
  int64_t position_horizon_ns = 0;

  // Records one prediction call and tells whether it must fall back to the
  // unextrapolated pose. Call with the mutex held.
  bool note_call(int64_t packet_timestamp, const Pose& pose);
};

}  // namespace tavsrv::tracking
