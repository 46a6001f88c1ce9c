/*
 * Recognises and builds the 8-byte keyframe request: magic, version, a type byte and a flag byte.
 */
#include "protocol/idr_request.h"

#include "protocol/byte_io.h"
#include "protocol/wire_constants.h"

namespace tavsrv::protocol {

bool is_idr_request(std::span<const uint8_t> datagram) {
  if (datagram.size() < kIdrRequestMinSize) return false;
  // The version at bytes 4 and 5 is written by encode_idr_request but not checked here, and bytes
  // past the eighth are allowed.
  return load_at<uint32_t>(datagram.data(), 0) == kMagic && datagram[6] == kIdrType && (datagram[7] & 0x01) != 0;
}

std::array<uint8_t, kIdrRequestMinSize> encode_idr_request() {
  std::array<uint8_t, kIdrRequestMinSize> out{};
  store_at<uint32_t>(out.data(), 0, kMagic);
  store_at<uint16_t>(out.data(), 4, kVersion);
  out[6] = kIdrType;
  out[7] = 1;
  return out;
}

}  // namespace tavsrv::protocol
