// The two records sent to the headset's push port: live settings and haptic pulses.
// Both share the first eight bytes; the type byte at 6 tells them apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/wire_constants.h"

namespace tavsrv::protocol {

inline constexpr uint8_t kPushTypeSettings = 0;
inline constexpr uint8_t kPushTypeHaptic = 1;

#pragma pack(push, 1)
struct SettingsPush {
  uint32_t magic = kMagic;
  uint16_t version = kVersion;
  uint8_t type = kPushTypeSettings;
  uint8_t zero = 0;
  float fovea_k = 0;
  float fovea_aux = 0;
  float plane_m = 0;
  uint32_t dequeue_fifo = 0;
  uint32_t pos_timewarp = 0;
  uint32_t input_mode = 0;
};

struct HapticCommand {
  uint32_t magic = kMagic;
  uint16_t version = kVersion;
  uint8_t type = kPushTypeHaptic;
  uint8_t hand = 0;
  float amplitude = 0;
  float duration_ms = 0;
  float frequency_hz = 0;
  uint32_t zero = 0;
};
#pragma pack(pop)

static_assert(sizeof(SettingsPush) == 32);
static_assert(offsetof(SettingsPush, version) == 4);
static_assert(offsetof(SettingsPush, type) == 6);
static_assert(offsetof(SettingsPush, fovea_k) == 8);
static_assert(offsetof(SettingsPush, fovea_aux) == 12);
static_assert(offsetof(SettingsPush, plane_m) == 16);
static_assert(offsetof(SettingsPush, dequeue_fifo) == 20);
static_assert(offsetof(SettingsPush, pos_timewarp) == 24);
static_assert(offsetof(SettingsPush, input_mode) == 28);

static_assert(sizeof(HapticCommand) == 24);
static_assert(offsetof(HapticCommand, type) == 6);
static_assert(offsetof(HapticCommand, hand) == 7);
static_assert(offsetof(HapticCommand, amplitude) == 8);
static_assert(offsetof(HapticCommand, duration_ms) == 12);
static_assert(offsetof(HapticCommand, frequency_hz) == 16);
static_assert(offsetof(HapticCommand, zero) == 20);

std::array<uint8_t, sizeof(SettingsPush)> encode_settings_push(const SettingsPush& push);
// Amplitude clamped to [0, 1], duration and frequency raised to 0; NaN becomes 0.
HapticCommand make_haptic_command(uint8_t hand, float amplitude, float duration_ms, float frequency_hz);
std::array<uint8_t, sizeof(HapticCommand)> encode_haptic_command(const HapticCommand& command);

// Client side: exact length, magic, version and type.
std::optional<SettingsPush> parse_settings_push(std::span<const uint8_t> datagram);
std::optional<HapticCommand> parse_haptic_command(std::span<const uint8_t> datagram);

}  // namespace tavsrv::protocol
