#include "ffi/frame_meta.h"

#include <cstddef>
#include <cstring>

namespace tavsrv::ffi {

static_assert(sizeof(TavFrameMeta) == 128);
static_assert(offsetof(TavFrameMeta, source_frame_index) == 0);
static_assert(offsetof(TavFrameMeta, tracking_sequence_used_by_ue) == 8);
static_assert(offsetof(TavFrameMeta, tracking_timestamp_used_by_ue) == 16);
static_assert(offsetof(TavFrameMeta, render_pose_timestamp) == 24);
static_assert(offsetof(TavFrameMeta, xr_predicted_display_time) == 32);
static_assert(offsetof(TavFrameMeta, snapshot_enqueue_timestamp) == 40);
static_assert(offsetof(TavFrameMeta, render_position) == 48);
static_assert(offsetof(TavFrameMeta, render_orientation) == 60);
static_assert(offsetof(TavFrameMeta, left_tangents) == 76);
static_assert(offsetof(TavFrameMeta, right_tangents) == 92);
static_assert(offsetof(TavFrameMeta, pose_record_match) == 108);
static_assert(offsetof(TavFrameMeta, reserved0) == 112);
static_assert(offsetof(TavFrameMeta, jitter) == 116);
static_assert(offsetof(TavFrameMeta, reserved1) == 124);
static_assert(offsetof(protocol::FrameMetadata, jitter) == 112);

protocol::FrameMetadata to_wire_metadata(const TavFrameMeta& meta) {
  protocol::FrameMetadata wire;
  std::memcpy(static_cast<void*>(&wire), &meta, offsetof(TavFrameMeta, reserved0));
  std::memcpy(&wire.jitter, &meta.jitter, sizeof(wire.jitter));
  return wire;
}

}  // namespace tavsrv::ffi
