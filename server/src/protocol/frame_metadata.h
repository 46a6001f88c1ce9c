// Per-frame metadata carried, whole, in every video fragment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/wire_constants.h"

namespace tavsrv::protocol {

#pragma pack(push, 1)
// Packed so the layout has no padding and matches the wire byte for byte; the asserts below pin
// each offset.
struct FrameMetadata {
  uint64_t source_frame_index = 0;
  uint64_t tracking_sequence_used_by_ue = 0;
  int64_t tracking_timestamp_used_by_ue = 0;
  int64_t render_pose_timestamp = 0;
  int64_t xr_predicted_display_time = 0;
  int64_t snapshot_enqueue_timestamp = 0;
  float render_position[3] = {0, 0, 0};
  // Defaults to the identity quaternion (w = 1), so an unfilled record means no rotation.
  float render_orientation[4] = {0, 0, 0, 1};  // x, y, z, w
  float left_tangents[4] = {0, 0, 0, 0};       // left, right, top, bottom
  float right_tangents[4] = {0, 0, 0, 0};
  uint32_t pose_record_match = 0;
  float jitter[2] = {0, 0};
};
#pragma pack(pop)

// 120 bytes = six 8-byte values (48) + 15 floats (60) + one uint32 (4) + 2 floats (8).
static_assert(sizeof(FrameMetadata) == 120);
static_assert(offsetof(FrameMetadata, tracking_sequence_used_by_ue) == 8);
static_assert(offsetof(FrameMetadata, tracking_timestamp_used_by_ue) == 16);
static_assert(offsetof(FrameMetadata, render_pose_timestamp) == 24);
static_assert(offsetof(FrameMetadata, xr_predicted_display_time) == 32);
static_assert(offsetof(FrameMetadata, snapshot_enqueue_timestamp) == 40);
static_assert(offsetof(FrameMetadata, render_position) == 48);
static_assert(offsetof(FrameMetadata, render_orientation) == 60);
static_assert(offsetof(FrameMetadata, left_tangents) == 76);
static_assert(offsetof(FrameMetadata, right_tangents) == 92);
static_assert(offsetof(FrameMetadata, pose_record_match) == 108);
static_assert(offsetof(FrameMetadata, jitter) == 112);

}  // namespace tavsrv::protocol
