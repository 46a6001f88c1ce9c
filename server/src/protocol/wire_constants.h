// Constants shared by every record exchanged with the headset client.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tavsrv::protocol {

static_assert(std::endian::native == std::endian::little,
              "records are copied wholesale; the wire is little-endian");

inline constexpr uint32_t kMagic = 0x4B455354;  // bytes 54 53 45 4B on the wire
inline constexpr uint16_t kVersion = 4;

inline constexpr uint16_t kDiscoveryPort = 9943;
inline constexpr uint16_t kVideoPort = 9944;
inline constexpr uint16_t kTrackingPort = 9945;
inline constexpr uint16_t kControlPort = 9946;
inline constexpr uint16_t kDepthPort = 9947;
inline constexpr uint16_t kPushPort = 9948;
inline constexpr uint16_t kAudioPort = 9949;
inline constexpr uint16_t kClientLogPort = 9950;
inline constexpr uint16_t kCapturePort = 9951;
inline constexpr uint16_t kHandsPort = 9952;

// Largest payload slice of one video or depth fragment.
inline constexpr size_t kFragmentPayload = 1200;
// A fragment count is carried in 16 bits.
inline constexpr size_t kMaxFragments = 65535;
inline constexpr size_t kMaxUnitBytes = kMaxFragments * kFragmentPayload;

// max(1, ceil(length / 1200)).
constexpr size_t fragment_count(size_t length) {
  return length == 0 ? 1 : (length + kFragmentPayload - 1) / kFragmentPayload;
}

}  // namespace tavsrv::protocol
