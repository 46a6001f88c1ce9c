// One datagram of an encoded access unit: a 152-byte header and its payload slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/frame_metadata.h"
#include "protocol/wire_constants.h"

namespace tavsrv::protocol {

inline constexpr uint8_t kVideoFlagKeyframe = 0x01;
inline constexpr uint8_t kVideoFlagLast = 0x02;
inline constexpr uint8_t kKindVideo = 1;

#pragma pack(push, 1)
struct VideoFragmentHeader {
  uint32_t magic = kMagic;
  uint32_t wire_frame_index = 0;
  uint16_t fragment_index = 0;
  uint16_t fragment_count = 0;
  uint16_t payload_length = 0;
  uint8_t flags = 0;
  uint8_t kind = kKindVideo;
  int64_t pts = 0;
  uint16_t version = kVersion;
  uint16_t header_length = 152;
  uint32_t pose_record_match = 0;
  FrameMetadata metadata;
};
#pragma pack(pop)

static_assert(sizeof(VideoFragmentHeader) == 152);
static_assert(offsetof(VideoFragmentHeader, wire_frame_index) == 4);
static_assert(offsetof(VideoFragmentHeader, fragment_index) == 8);
static_assert(offsetof(VideoFragmentHeader, fragment_count) == 10);
static_assert(offsetof(VideoFragmentHeader, payload_length) == 12);
static_assert(offsetof(VideoFragmentHeader, flags) == 14);
static_assert(offsetof(VideoFragmentHeader, kind) == 15);
static_assert(offsetof(VideoFragmentHeader, pts) == 16);
static_assert(offsetof(VideoFragmentHeader, version) == 24);
static_assert(offsetof(VideoFragmentHeader, header_length) == 26);
static_assert(offsetof(VideoFragmentHeader, pose_record_match) == 28);
static_assert(offsetof(VideoFragmentHeader, metadata) == 32);

inline constexpr size_t kVideoHeaderSize = sizeof(VideoFragmentHeader);
inline constexpr size_t kVideoDatagramMax = kVideoHeaderSize + kFragmentPayload;

struct VideoFragmentView {
  VideoFragmentHeader header;
  std::span<const uint8_t> payload;
};

// Client side: checks magic, kind, version, header length, index < count and
// that the payload length matches the datagram and the 1200-byte limit.
std::optional<VideoFragmentView> parse_video_fragment(std::span<const uint8_t> datagram);

}  // namespace tavsrv::protocol
