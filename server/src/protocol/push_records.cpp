/*
 * Encodes and decodes the settings and haptic push records by copying the whole packed struct.
 * parse_push applies the same size, magic, version and type checks to both, and
 * make_haptic_command clamps its inputs before they are encoded.
 */
#include "protocol/push_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavsrv::protocol {
namespace {

// NaN and negative values both become 0, so -5 gives 0 while 12.5 stays 12.5.
float at_least_zero(float v) { return std::isnan(v) ? 0.0f : std::max(v, 0.0f); }

template <typename Record>
std::optional<Record> parse_push(std::span<const uint8_t> datagram, uint8_t type) {
  // Only the exact record size is accepted, so a shorter or longer datagram is refused before
  // copying.
  if (datagram.size() != sizeof(Record)) return std::nullopt;
  Record record;
  std::memcpy(&record, datagram.data(), sizeof(Record));
  // The type byte keeps one record kind from being read as the other.
  if (record.magic != kMagic || record.version != kVersion || record.type != type) return std::nullopt;
  return record;
}

}  // namespace

std::array<uint8_t, sizeof(SettingsPush)> encode_settings_push(const SettingsPush& push) {
  std::array<uint8_t, sizeof(SettingsPush)> out{};
  std::memcpy(out.data(), &push, sizeof(push));
  return out;
}

HapticCommand make_haptic_command(uint8_t hand, float amplitude, float duration_ms, float frequency_hz) {
  HapticCommand command;
  command.hand = hand;
  // amplitude is kept within 0 to 1, so 1.7 gives 1 and -0.2 gives 0. NaN is tested first because
  // std::clamp would pass a NaN straight through.
  command.amplitude = std::isnan(amplitude) ? 0.0f : std::clamp(amplitude, 0.0f, 1.0f);
  command.duration_ms = at_least_zero(duration_ms);
  command.frequency_hz = at_least_zero(frequency_hz);
  return command;
}

std::array<uint8_t, sizeof(HapticCommand)> encode_haptic_command(const HapticCommand& command) {
  std::array<uint8_t, sizeof(HapticCommand)> out{};
  std::memcpy(out.data(), &command, sizeof(command));
  return out;
}

std::optional<SettingsPush> parse_settings_push(std::span<const uint8_t> datagram) {
  return parse_push<SettingsPush>(datagram, kPushTypeSettings);
}

std::optional<HapticCommand> parse_haptic_command(std::span<const uint8_t> datagram) {
  return parse_push<HapticCommand>(datagram, kPushTypeHaptic);
}

}  // namespace tavsrv::protocol
