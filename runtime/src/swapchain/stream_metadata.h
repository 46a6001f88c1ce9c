// The runtime's 120-byte record that travels with a submitted frame to the
// streaming bridge: which frame, which tracking pose and fields of view it was
// rendered with, and when it was handed over. The bridge builds the C record
// (tav_stream.h) from it field by field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrel {

struct StreamMetadata {
  uint64_t source_frame_index = 0;
  uint64_t tracking_sequence_used_by_ue = 0;
  int64_t tracking_timestamp_used_by_ue = 0;
  int64_t render_pose_timestamp = 0;
  int64_t xr_predicted_display_time = 0;
  int64_t snapshot_enqueue_timestamp = 0;
  std::array<float, 3> position{};
  std::array<float, 4> orientation{0, 0, 0, 1};
  std::array<float, 4> left_tangents{};
  std::array<float, 4> right_tangents{};
  float jitter_x = 0;
  float jitter_y = 0;
  uint8_t pose_valid = 0;
  std::array<uint8_t, 3> reserved{};
};

static_assert(sizeof(StreamMetadata) == 120);
static_assert(offsetof(StreamMetadata, snapshot_enqueue_timestamp) == 40);
static_assert(offsetof(StreamMetadata, position) == 48);
static_assert(offsetof(StreamMetadata, orientation) == 60);
static_assert(offsetof(StreamMetadata, left_tangents) == 76);
static_assert(offsetof(StreamMetadata, right_tangents) == 92);
static_assert(offsetof(StreamMetadata, jitter_x) == 108);
static_assert(offsetof(StreamMetadata, pose_valid) == 116);

}  // namespace tavrel
