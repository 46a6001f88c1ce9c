/*
 * Encodes and checks the audio datagram: a packed 16-byte header copied byte for byte, followed by
 * the interleaved samples in host byte order.
 */
#include "protocol/audio_packet.h"

#include <cstring>

namespace tavsrv::protocol {

void encode_audio_packet(uint16_t sequence, uint32_t sample_rate, uint16_t channels,
                         std::span<const int16_t> samples, std::vector<uint8_t>& out) {
  AudioPacketHeader header;
  header.sequence = sequence;
  header.sample_rate = sample_rate;
  header.channels = channels;
  // frames counts samples per channel, so 480 samples with 2 channels gives 240. A channel count
  // of 0 gives 0 and avoids dividing by zero.
  header.frames = channels == 0 ? 0 : static_cast<uint16_t>(samples.size() / channels);
  out.resize(kAudioHeaderSize + samples.size_bytes());
  std::memcpy(out.data(), &header, kAudioHeaderSize);
  if (!samples.empty()) std::memcpy(out.data() + kAudioHeaderSize, samples.data(), samples.size_bytes());
}

std::optional<AudioPacketView> parse_audio_packet(std::span<const uint8_t> datagram) {
  if (datagram.size() < kAudioHeaderSize) return std::nullopt;
  AudioPacketView view;
  std::memcpy(&view.header, datagram.data(), kAudioHeaderSize);
  const auto& h = view.header;
  if (h.magic != kMagic || h.version != kVersion || h.channels == 0) return std::nullopt;
  // Each sample is 2 bytes, so 240 frames of 2 channels need exactly 960 bytes after the header.
  // Any other total size, longer or shorter, is rejected.
  const size_t expected = size_t{h.frames} * h.channels * 2;
  if (datagram.size() != kAudioHeaderSize + expected) return std::nullopt;
  // The view points into datagram, so it stays valid only while that buffer lives.
  view.sample_bytes = datagram.subspan(kAudioHeaderSize);
  return view;
}

}  // namespace tavsrv::protocol
