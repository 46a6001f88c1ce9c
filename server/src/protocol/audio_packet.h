// Interleaved 16-bit PCM towards the headset, at most 240 frames per datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/wire_constants.h"

namespace tavsrv::protocol {

#pragma pack(push, 1)
struct AudioPacketHeader {
  uint32_t magic = kMagic;
  uint16_t version = kVersion;
  uint16_t sequence = 0;
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  uint16_t frames = 0;
};
#pragma pack(pop)

static_assert(sizeof(AudioPacketHeader) == 16);
static_assert(offsetof(AudioPacketHeader, sequence) == 6);
static_assert(offsetof(AudioPacketHeader, sample_rate) == 8);
static_assert(offsetof(AudioPacketHeader, channels) == 12);
static_assert(offsetof(AudioPacketHeader, frames) == 14);

inline constexpr size_t kAudioHeaderSize = sizeof(AudioPacketHeader);
inline constexpr uint32_t kAudioFramesPerPacket = 240;
// The most channels whose 240-frame packet still fits one UDP datagram.
inline constexpr uint32_t kAudioMaxChannels = (65507 - kAudioHeaderSize) / (kAudioFramesPerPacket * 2);

// Writes header and samples into out (resized); samples.size() must be a multiple of channels.
void encode_audio_packet(uint16_t sequence, uint32_t sample_rate, uint16_t channels,
                         std::span<const int16_t> samples, std::vector<uint8_t>& out);

struct AudioPacketView {
  AudioPacketHeader header;
  std::span<const uint8_t> sample_bytes;
};
// Client side: magic, version, a channel count of at least 1 and a length that matches.
std::optional<AudioPacketView> parse_audio_packet(std::span<const uint8_t> datagram);

}  // namespace tavsrv::protocol
