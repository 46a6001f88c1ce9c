/*
 * Validates the header of one video datagram and points a view at its payload inside the datagram,
 * which must outlive the view.
 */
#include "protocol/video_fragment.h"

#include <cstring>

namespace tavsrv::protocol {

std::optional<VideoFragmentView> parse_video_fragment(std::span<const uint8_t> datagram) {
  if (datagram.size() < kVideoHeaderSize) return std::nullopt;
  VideoFragmentView view;
  std::memcpy(&view.header, datagram.data(), kVideoHeaderSize);
  const auto& h = view.header;
  if (h.magic != kMagic || h.kind != kKindVideo || h.version != kVersion || h.header_length != kVideoHeaderSize)
    return std::nullopt;
  if (h.fragment_count == 0 || h.fragment_index >= h.fragment_count) return std::nullopt;
  // The datagram must be exactly the header plus the payload: at most 152 + 1200 = 1352 bytes, and
  // any trailing bytes refuse it.
  if (h.payload_length > kFragmentPayload || datagram.size() != kVideoHeaderSize + h.payload_length)
    return std::nullopt;
  view.payload = datagram.subspan(kVideoHeaderSize, h.payload_length);
  return view;
}

}  // namespace tavsrv::protocol
