// The runtime's per-frame metadata and the wire record built from it.
#pragma once

#include "protocol/frame_metadata.h"
#include "tav/tav_stream.h"

namespace tavsrv::ffi {

// Bytes 0-111 as they are, the jitter from bytes 116-123.
protocol::FrameMetadata to_wire_metadata(const TavFrameMeta& meta);

}  // namespace tavsrv::ffi
