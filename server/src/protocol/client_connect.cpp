/*
 * Builds and checks the discovery datagrams. The request is tested only for its size and magic,
 * while the announce is the packed ServerAnnounce copied whole.
 */
#include "protocol/client_connect.h"

#include <cstring>

#include "protocol/byte_io.h"

namespace tavsrv::protocol {

bool is_valid_client_connect(std::span<const uint8_t> datagram) {
  // Only the first four bytes are compared, so the version and any bytes past 20 are not checked.
  return datagram.size() >= kClientConnectMinSize && load_at<uint32_t>(datagram.data(), 0) == kMagic;
}

std::array<uint8_t, kClientConnectMinSize> encode_client_connect() {
  std::array<uint8_t, kClientConnectMinSize> out{};
  store_at<uint32_t>(out.data(), 0, kMagic);
  store_at<uint16_t>(out.data(), 4, kVersion);
  return out;
}

std::array<uint8_t, sizeof(ServerAnnounce)> encode_server_announce(const ServerAnnounce& announce) {
  std::array<uint8_t, sizeof(ServerAnnounce)> out{};
  // Copied as raw memory, so integers and floats go out in host byte order.
  std::memcpy(out.data(), &announce, sizeof(announce));
  return out;
}

std::optional<ServerAnnounce> parse_server_announce(std::span<const uint8_t> datagram) {
  // Exactly 64 bytes are required, so a longer or shorter answer is rejected before copying.
  if (datagram.size() != sizeof(ServerAnnounce)) return std::nullopt;
  ServerAnnounce announce;
  std::memcpy(&announce, datagram.data(), sizeof(announce));
  if (announce.magic != kMagic || announce.version != kVersion) return std::nullopt;
  return announce;
}

}  // namespace tavsrv::protocol
