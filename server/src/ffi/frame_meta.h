// The runtime's per-frame metadata and the wire record built from it.
#pragma once

#include "protocol/frame_metadata.h"
#include "tav/tav_stream.h"

namespace tavsrv::ffi {

// Field by field: the C record keeps reserved bytes that the wire leaves out.
protocol::FrameMetadata to_wire_metadata(const TavFrameMeta& meta);

}  // namespace tavsrv::ffi
