// The tracking datagram the headset sends at its display rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/wire_constants.h"

namespace tavsrv::protocol {

#pragma pack(push, 1)
struct ControllerRecord {
  float position[3] = {0, 0, 0};
  float orientation[4] = {0, 0, 0, 1};  // x, y, z, w
  float extra[6] = {0, 0, 0, 0, 0, 0};
  uint8_t buttons[4] = {0, 0, 0, 0};
  uint8_t trigger = 0;
  uint8_t grip = 0;
  uint8_t thumbstick_x = 0;
  uint8_t thumbstick_y = 0;
  uint8_t flags = 0;  // bit 0 connected, bit 1 tracked, bit 2 position valid
  uint8_t extra_byte = 0;
  uint8_t padding[2] = {0, 0};
};

struct TrackingPacket {
  int64_t timestamp_ns = 0;
  float head_position[3] = {0, 0, 0};
  float head_orientation[4] = {0, 0, 0, 1};  // x, y, z, w
  float left_fov[4] = {0, 0, 0, 0};          // left, right, top, bottom tangents
  float right_fov[4] = {0, 0, 0, 0};
  float ipd_m = 0;
  ControllerRecord controllers[2];  // left, right
  float angular_velocity[3] = {0, 0, 0};
  float linear_velocity[3] = {0, 0, 0};
};
#pragma pack(pop)

static_assert(sizeof(ControllerRecord) == 64);
static_assert(offsetof(ControllerRecord, orientation) == 12);
static_assert(offsetof(ControllerRecord, extra) == 28);
static_assert(offsetof(ControllerRecord, buttons) == 52);
static_assert(offsetof(ControllerRecord, trigger) == 56);
static_assert(offsetof(ControllerRecord, grip) == 57);
static_assert(offsetof(ControllerRecord, thumbstick_x) == 58);
static_assert(offsetof(ControllerRecord, thumbstick_y) == 59);
static_assert(offsetof(ControllerRecord, flags) == 60);
static_assert(offsetof(ControllerRecord, extra_byte) == 61);
static_assert(offsetof(ControllerRecord, padding) == 62);

static_assert(sizeof(TrackingPacket) == 224);
static_assert(offsetof(TrackingPacket, head_position) == 8);
static_assert(offsetof(TrackingPacket, head_orientation) == 20);
static_assert(offsetof(TrackingPacket, left_fov) == 36);
static_assert(offsetof(TrackingPacket, right_fov) == 52);
static_assert(offsetof(TrackingPacket, ipd_m) == 68);
static_assert(offsetof(TrackingPacket, controllers) == 72);
static_assert(offsetof(TrackingPacket, controllers) + sizeof(ControllerRecord) == 136);
static_assert(offsetof(TrackingPacket, angular_velocity) == 200);
static_assert(offsetof(TrackingPacket, linear_velocity) == 212);

inline constexpr size_t kTrackingPacketSize = sizeof(TrackingPacket);
inline constexpr size_t kTrackingReceiveBuffer = 512;
// Bytes of a controller record handed on to the runtime; the rest is padding.
inline constexpr size_t kControllerPayloadBytes = 62;

// A datagram shorter than 224 bytes is no packet; longer ones are cut to 224.
std::optional<TrackingPacket> parse_tracking_packet(std::span<const uint8_t> datagram);

}  // namespace tavsrv::protocol
