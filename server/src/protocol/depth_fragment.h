// One datagram of a depth image: a 48-byte header and its payload slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/wire_constants.h"

namespace tavsrv::protocol {

// The parser requires this value in the kind byte at offset 15.
inline constexpr uint8_t kKindDepth = 4;

#pragma pack(push, 1)
// Packed to 48 bytes so it can be copied to and from the wire with memcpy.
struct DepthFragmentHeader {
  uint32_t magic = kMagic;
  uint32_t depth_frame_index = 0;
  uint16_t fragment_index = 0;
  // The parser requires a count of at least 1 and a fragment_index below it.
  uint16_t fragment_count = 0;
  // Payload bytes after the header; the parser rejects values above kFragmentPayload.
  uint16_t payload_length = 0;
  uint8_t last = 0;
  uint8_t kind = kKindDepth;
  int64_t pts = 0;
  uint64_t source_frame_index = 0;
  uint16_t version = kVersion;
  // The parser requires this to equal kDepthHeaderSize, so resizing the struct changes what a
  // valid fragment must carry here.
  uint16_t header_length = 48;
  uint16_t width = 0;
  uint16_t height = 0;
  uint64_t reserved = 0;
};
#pragma pack(pop)

// If a field's type or order changes, these asserts fail at compile time instead of silently
// shifting the wire layout.
static_assert(sizeof(DepthFragmentHeader) == 48);
static_assert(offsetof(DepthFragmentHeader, depth_frame_index) == 4);
static_assert(offsetof(DepthFragmentHeader, fragment_index) == 8);
static_assert(offsetof(DepthFragmentHeader, fragment_count) == 10);
static_assert(offsetof(DepthFragmentHeader, payload_length) == 12);
static_assert(offsetof(DepthFragmentHeader, last) == 14);
static_assert(offsetof(DepthFragmentHeader, kind) == 15);
static_assert(offsetof(DepthFragmentHeader, pts) == 16);
static_assert(offsetof(DepthFragmentHeader, source_frame_index) == 24);
static_assert(offsetof(DepthFragmentHeader, version) == 32);
static_assert(offsetof(DepthFragmentHeader, header_length) == 34);
static_assert(offsetof(DepthFragmentHeader, width) == 36);
static_assert(offsetof(DepthFragmentHeader, height) == 38);
static_assert(offsetof(DepthFragmentHeader, reserved) == 40);

inline constexpr size_t kDepthHeaderSize = sizeof(DepthFragmentHeader);

struct DepthFragmentView {
  DepthFragmentHeader header;
  // Points into the received datagram and does not own the bytes.
  std::span<const uint8_t> payload;
};

// Client side: the same checks as for video fragments.
std::optional<DepthFragmentView> parse_depth_fragment(std::span<const uint8_t> datagram);

}  // namespace tavsrv::protocol
