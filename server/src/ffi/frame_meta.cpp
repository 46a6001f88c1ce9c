/*
 * Pins the C frame metadata record to a fixed 128-byte layout and converts it into the wire
 * metadata record.
 */
#include "ffi/frame_meta.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace tavsrv::ffi {

// Any change to the C record's size or field offsets fails the build here instead of misreading
// data from the runtime.
static_assert(sizeof(TavFrameMeta) == 128);
static_assert(offsetof(TavFrameMeta, source_frame_index) == 0);
static_assert(offsetof(TavFrameMeta, tracking_sequence_used_by_ue) == 8);
static_assert(offsetof(TavFrameMeta, tracking_timestamp_used_by_ue) == 16);
static_assert(offsetof(TavFrameMeta, render_pose_timestamp) == 24);
static_assert(offsetof(TavFrameMeta, xr_predicted_display_time) == 32);
static_assert(offsetof(TavFrameMeta, snapshot_enqueue_timestamp) == 40);
// render_position spans 12 bytes up to render_orientation, which spans 16 up to left_tangents;
// with three and four elements that is 4 bytes each.
static_assert(offsetof(TavFrameMeta, render_position) == 48);
static_assert(offsetof(TavFrameMeta, render_orientation) == 60);
static_assert(offsetof(TavFrameMeta, left_tangents) == 76);
static_assert(offsetof(TavFrameMeta, right_tangents) == 92);
// pose_record_match occupies the 4 bytes before reserved0; reserved1 takes the last 4 bytes, 124
// to 128.
static_assert(offsetof(TavFrameMeta, pose_record_match) == 108);
static_assert(offsetof(TavFrameMeta, reserved0) == 112);
static_assert(offsetof(TavFrameMeta, jitter) == 116);
static_assert(offsetof(TavFrameMeta, reserved1) == 124);

// The reserved fields are not copied; every other field is.
protocol::FrameMetadata to_wire_metadata(const TavFrameMeta& meta) {
  protocol::FrameMetadata wire;
  wire.source_frame_index = meta.source_frame_index;
  wire.tracking_sequence_used_by_ue = meta.tracking_sequence_used_by_ue;
  wire.tracking_timestamp_used_by_ue = meta.tracking_timestamp_used_by_ue;
  wire.render_pose_timestamp = meta.render_pose_timestamp;
  wire.xr_predicted_display_time = meta.xr_predicted_display_time;
  wire.snapshot_enqueue_timestamp = meta.snapshot_enqueue_timestamp;
  // Copies as many elements as the C arrays hold, so the wire arrays must be at least that long.
  std::copy(std::begin(meta.render_position), std::end(meta.render_position), wire.render_position);
  std::copy(std::begin(meta.render_orientation), std::end(meta.render_orientation), wire.render_orientation);
  std::copy(std::begin(meta.left_tangents), std::end(meta.left_tangents), wire.left_tangents);
  std::copy(std::begin(meta.right_tangents), std::end(meta.right_tangents), wire.right_tangents);
  wire.pose_record_match = meta.pose_record_match;
  std::copy(std::begin(meta.jitter), std::end(meta.jitter), wire.jitter);
  return wire;
}

}  // namespace tavsrv::ffi
