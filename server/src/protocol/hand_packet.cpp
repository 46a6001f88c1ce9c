/*
 * Parses and builds the hand datagram. It has a 16-byte prefix (magic, hand, joint count, tracked
 * flag), then 27 joint slots of 28 bytes each, and only the first 12 bytes of each slot, three
 * floats, are read or written.
 */
#include "protocol/hand_packet.h"

#include <cstring>

#include "protocol/byte_io.h"

namespace tavsrv::protocol {

std::optional<HandPacket> parse_hand_packet(std::span<const uint8_t> datagram) {
  if (datagram.size() < kHandPacketMinSize) return std::nullopt;
  const uint8_t* bytes = datagram.data();
  if (load_at<uint32_t>(bytes, 0) != kHandMagic) return std::nullopt;
  // A hand above 1, or a joint count other than 27, rejects the packet. Bytes 7 to 15 are never
  // examined.
  if (bytes[4] > 1 || bytes[5] != kHandJoints) return std::nullopt;
  HandPacket packet;
  packet.hand = bytes[4];
  packet.tracked = bytes[6] != 0;
  for (size_t j = 0; j < kHandJoints; ++j)
    std::memcpy(packet.positions[j].data(), bytes + kHandJointsOffset + j * kHandJointStride, 12);
  return packet;
}

std::vector<uint8_t> encode_hand_packet(const HandPacket& packet) {
  // Zero-filled so prefix bytes 7 to 15 and the unused 16 bytes of each joint slot go out as zero.
  std::vector<uint8_t> out(kHandPacketMinSize, 0);
  store_at<uint32_t>(out.data(), 0, kHandMagic);
  out[4] = packet.hand;
  out[5] = static_cast<uint8_t>(kHandJoints);
  out[6] = packet.tracked ? 1 : 0;
  for (size_t j = 0; j < kHandJoints; ++j)
    std::memcpy(out.data() + kHandJointsOffset + j * kHandJointStride, packet.positions[j].data(), 12);
  return out;
}

}  // namespace tavsrv::protocol
