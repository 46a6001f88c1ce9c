// Turns captured float32 blocks into the headset's audio datagrams: a
// 16-byte header (magic, version 4, sequence, sample rate, channels, frames)
// and at most 240 frames of interleaved little-endian int16 samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class AudioPacketizer {
 public:
  static constexpr uint32_t kMagic = 0x4B455354;
  static constexpr uint16_t kVersion = 4;
  static constexpr size_t kHeaderBytes = 16;
  static constexpr size_t kMaxFrames = 240;
  static constexpr size_t kMaxChannels = 64;  // larger claims are refused

  using Send = std::function<void(const uint8_t* datagram, size_t bytes)>;

  // Full scale is +-32767; values beyond +-1 clip, NaN becomes silence.
  static int16_t toPcm(float sample);

  // Converts and sends a block of `sampleCount` interleaved samples with
  // `channels` per frame; a trailing partial frame is dropped. Returns the
  // block's peak: the largest |x| of the in-range samples, at least 1 once
  // any sample clipped.
  float packetize(const float* samples, size_t sampleCount, uint16_t channels, uint32_t sampleRate,
                  const Send& send);

  uint16_t nextSequence() const { return seq_; }
  void setNextSequence(uint16_t seq) { seq_ = seq; }

 private:
  uint16_t seq_ = 0;  // kept for the object's life, across stops and starts
  std::vector<uint8_t> buffer_;
};
