/*
 * Copies the first 224 bytes of a datagram into a TrackingPacket as they stand; nothing in them is
 * checked here.
 */
#include "protocol/tracking_packet.h"

#include <cstring>

namespace tavsrv::protocol {

std::optional<TrackingPacket> parse_tracking_packet(std::span<const uint8_t> datagram) {
  if (datagram.size() < kTrackingPacketSize) return std::nullopt;
  TrackingPacket packet;
  std::memcpy(&packet, datagram.data(), kTrackingPacketSize);
  return packet;
}

}  // namespace tavsrv::protocol
