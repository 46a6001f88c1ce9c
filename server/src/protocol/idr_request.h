// Keyframe request from the headset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavsrv::protocol {

inline constexpr size_t kIdrRequestMinSize = 8;
inline constexpr size_t kIdrReadLimit = 64;
inline constexpr uint8_t kIdrType = 3;

// At least 8 bytes, the magic, type 3 at byte 6 and bit 0 of byte 7 set.
bool is_idr_request(std::span<const uint8_t> datagram);
std::array<uint8_t, kIdrRequestMinSize> encode_idr_request();

}  // namespace tavsrv::protocol
