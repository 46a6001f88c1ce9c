// Discovery request from the headset and the server's answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/wire_constants.h"

namespace tavsrv::protocol {

inline constexpr size_t kClientConnectMinSize = 20;
inline constexpr size_t kClientConnectReadLimit = 64;

// True for a datagram of at least 20 bytes that starts with the magic.
bool is_valid_client_connect(std::span<const uint8_t> datagram);

// What the headset sends: the magic followed by 16 bytes the server ignores.
std::array<uint8_t, kClientConnectMinSize> encode_client_connect();

#pragma pack(push, 1)
struct ServerAnnounce {
  uint32_t magic = kMagic;
  uint16_t version = kVersion;
  uint8_t byte6 = 0;
  uint8_t byte7 = 1;
  uint32_t width = 0;  // both eyes side by side
  uint32_t height = 0;
  uint32_t fps = 0;
  uint8_t foveation_enabled = 0;
  uint8_t zero[3] = {0, 0, 0};
  float center_size[2] = {0, 0};
  float shift[2] = {0, 0};
  float edge_ratio[2] = {0, 0};
  float fov_render_scale = 1.0f;
  float fovea_k = 0;
  float fovea_aux = 0;
  float plane_m = 0;
};
#pragma pack(pop)

static_assert(sizeof(ServerAnnounce) == 64);
static_assert(offsetof(ServerAnnounce, version) == 4);
static_assert(offsetof(ServerAnnounce, byte6) == 6);
static_assert(offsetof(ServerAnnounce, byte7) == 7);
static_assert(offsetof(ServerAnnounce, width) == 8);
static_assert(offsetof(ServerAnnounce, height) == 12);
static_assert(offsetof(ServerAnnounce, fps) == 16);
static_assert(offsetof(ServerAnnounce, foveation_enabled) == 20);
static_assert(offsetof(ServerAnnounce, center_size) == 24);
static_assert(offsetof(ServerAnnounce, shift) == 32);
static_assert(offsetof(ServerAnnounce, edge_ratio) == 40);
static_assert(offsetof(ServerAnnounce, fov_render_scale) == 48);
static_assert(offsetof(ServerAnnounce, fovea_k) == 52);
static_assert(offsetof(ServerAnnounce, fovea_aux) == 56);
static_assert(offsetof(ServerAnnounce, plane_m) == 60);

std::array<uint8_t, sizeof(ServerAnnounce)> encode_server_announce(const ServerAnnounce& announce);
// Client side: exactly 64 bytes, the magic and version 4.
std::optional<ServerAnnounce> parse_server_announce(std::span<const uint8_t> datagram);

}  // namespace tavsrv::protocol
