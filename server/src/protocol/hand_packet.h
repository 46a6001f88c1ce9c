// Hand-joint positions from the headset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavsrv::protocol {

inline constexpr uint32_t kHandMagic = 0x48786150;  // "PaxH"
inline constexpr size_t kHandJoints = 27;
inline constexpr size_t kHandJointStride = 28;
inline constexpr size_t kHandJointsOffset = 16;
inline constexpr size_t kHandPacketMinSize = kHandJointsOffset + kHandJoints * kHandJointStride;
inline constexpr size_t kHandReceiveBuffer = 2048;
static_assert(kHandPacketMinSize == 772);

using HandJointPositions = std::array<std::array<float, 3>, kHandJoints>;

struct HandPacket {
  uint8_t hand = 0;  // 0 left, 1 right
  bool tracked = false;
  HandJointPositions positions{};
};

// At least 772 bytes, the "PaxH" magic, hand 0 or 1 and 27 joints.
std::optional<HandPacket> parse_hand_packet(std::span<const uint8_t> datagram);
std::vector<uint8_t> encode_hand_packet(const HandPacket& packet);

}  // namespace tavsrv::protocol
