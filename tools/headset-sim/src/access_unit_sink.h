// Where reassembled units go. This is the hook for decoding: a decoder (for
// example libavcodec's HEVC decoder) implements AccessUnitSink and receives
// every complete access unit, Annex-B bytes as sent, with the frame's
// metadata. Calls come from the receiving threads, one per stream; an
// implementation must not block for long.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "protocol/frame_metadata.h"

namespace headset_sim {

struct VideoUnit {
  uint32_t wire_frame_index = 0;
  int64_t pts = 0;
  bool keyframe = false;
  alignas(8) tavsrv::protocol::FrameMetadata metadata;  // aligned so its fields can be used in place
  std::vector<uint8_t> bytes;  // one HEVC access unit, Annex-B
  std::chrono::steady_clock::time_point first_fragment;
  std::chrono::steady_clock::time_point completed;
};

struct DepthUnit {
  uint32_t depth_frame_index = 0;
  int64_t pts = 0;
  uint64_t source_frame_index = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> bytes;  // width x height 16-bit samples
};

class AccessUnitSink {
 public:
  virtual ~AccessUnitSink() = default;
  virtual void on_video_unit(const VideoUnit& unit) = 0;
  virtual void on_depth_unit(const DepthUnit& unit) = 0;
};

}  // namespace headset_sim
