/*
 * Splits an interleaved float block into datagrams of at most kMaxFrames frames and tracks the
 * block's peak level. Each datagram's header and int16 samples are written into one reused buffer,
 * which is then handed to the send callback. The sequence number carries across calls.
 */
#include "AudioPacketizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Little-endian, low byte first; putU32 writes its four bytes the same way.
void putU16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int16_t AudioPacketizer::toPcm(float x) {
  if (std::isnan(x)) return 0;
  if (x > 1.0f) return 32767;
  if (x < -1.0f) return -32767;
  // For example, 0.5 gives 16383, since 16383.5 truncates.
  return static_cast<int16_t>(x * 32767.0f);  // truncates toward zero
}

float AudioPacketizer::packetize(const float* samples, size_t sampleCount, uint16_t channels,
                                 uint32_t sampleRate, const Send& send) {
  if (!samples || sampleCount == 0) return 0;
  // Zero channels is treated as one. With 2 channels and 1000 samples there are 500 frames, sent
  // as 240, 240 and 20 frames (976, 976 and 96 bytes).
  const size_t perFrame = std::max<size_t>(channels, 1);
  const size_t frames = sampleCount / perFrame;
  if (perFrame > kMaxChannels) return 0;
  float peak = 0;
  buffer_.resize(kHeaderBytes + kMaxFrames * perFrame * 2);
  uint8_t* datagram = buffer_.data();
  for (size_t first = 0; first < frames; first += kMaxFrames) {
    const size_t count = std::min(kMaxFrames, frames - first);
    putU32(datagram, kMagic);
    putU16(datagram + 4, kVersion);
    putU16(datagram + 6, seq_);
    putU32(datagram + 8, sampleRate);
    putU16(datagram + 12, static_cast<uint16_t>(perFrame));
    putU16(datagram + 14, static_cast<uint16_t>(count));
    uint8_t* out = datagram + kHeaderBytes;
    const float* in = samples + first * perFrame;
    for (size_t i = 0; i < count * perFrame; ++i) {
      const float x = in[i];
      if (x > 1.0f || x < -1.0f) {
        peak = std::max(peak, 1.0f);
      } else if (!std::isnan(x)) {
        peak = std::max(peak, std::fabs(x));
      }
      putU16(out + 2 * i, static_cast<uint16_t>(toPcm(x)));
    }
    // The sequence advances for each datagram even without a send callback, and wraps after 65535.
    ++seq_;
    if (send) send(datagram, kHeaderBytes + count * perFrame * 2);
  }
  return peak;
}
