/*
 * Validates one depth-fragment datagram and returns its header together with a payload view that
 * points into the datagram.
 */
#include "protocol/depth_fragment.h"

#include <cstring>

namespace tavsrv::protocol {

std::optional<DepthFragmentView> parse_depth_fragment(std::span<const uint8_t> datagram) {
  if (datagram.size() < kDepthHeaderSize) return std::nullopt;
  DepthFragmentView view;
  std::memcpy(&view.header, datagram.data(), kDepthHeaderSize);
  const auto& h = view.header;
  if (h.magic != kMagic || h.kind != kKindDepth || h.version != kVersion || h.header_length != kDepthHeaderSize)
    return std::nullopt;
  // A fragment_count of 0 is rejected, as is an index at or past the count; for example, index 3
  // of 3 fails.
  if (h.fragment_count == 0 || h.fragment_index >= h.fragment_count) return std::nullopt;
  // payload_length must not exceed kFragmentPayload and must match the datagram size exactly, so
  // trailing bytes are refused.
  if (h.payload_length > kFragmentPayload || datagram.size() != kDepthHeaderSize + h.payload_length)
    return std::nullopt;
  view.payload = datagram.subspan(kDepthHeaderSize, h.payload_length);
  return view;
}

}  // namespace tavsrv::protocol
