/*
 * Tests AudioPacketizer by decoding each datagram it sends. Each datagram is a 16-byte
 * little-endian header (magic, version, sequence, 32-bit rate, channels, frames) followed by
 * interleaved 16-bit samples. The cases cover float-to-PCM conversion and splitting into packets
 * of at most 240 frames. Further cases check the byte order of the magic, sample order, and
 * sequence numbers that wrap and carry over between calls. The last ones check the returned peak
 * and inputs with odd shapes.
 */
#include "AudioPacketizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

struct Datagram {
  uint32_t magic;
  uint16_t version, seq;
  uint32_t rate;
  uint16_t channels, frames;
  std::vector<int16_t> samples;
};

Datagram parse(const uint8_t* d, size_t n) {
  // The low byte comes first.
  auto u16 = [&](size_t at) { return uint16_t(d[at] | d[at + 1] << 8); };
  Datagram g{};
  g.magic = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
  g.version = u16(4);
  g.seq = u16(6);
  // The rate is split into 16-bit halves; 48000 is 0xBB80 in the low half and 0 in the high half.
  g.rate = uint32_t(u16(8)) | uint32_t(u16(10)) << 16;
  g.channels = u16(12);
  g.frames = u16(14);
  // at + 1 < n stops before a lone trailing byte.
  for (size_t at = 16; at + 1 < n; at += 2) g.samples.push_back(int16_t(u16(at)));
  return g;
}

std::vector<Datagram> run(AudioPacketizer& p, const std::vector<float>& samples, uint16_t channels,
                          float* peak = nullptr, std::vector<size_t>* sizes = nullptr) {
  std::vector<Datagram> out;
  // The return value is the block's peak; each datagram is decoded inside the callback.
  float block = p.packetize(samples.data(), samples.size(), channels, 48000, [&](const uint8_t* d, size_t n) {
    out.push_back(parse(d, n));
    if (sizes) sizes->push_back(n);
  });
  if (peak) *peak = block;
  return out;
}

TEST(AudioPacketizer, ConvertsSamples) {
  struct { float in; int16_t out; } cases[] = {
      {1.0f, 32767}, {1.5f, 32767}, {-1.0f, -32767}, {-2.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383},
      {0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 32767}};
  for (auto c : cases) EXPECT_EQ(AudioPacketizer::toPcm(c.in), c.out) << c.in;
}

TEST(AudioPacketizer, SplitsIntoPacketsOf240Frames) {
  struct { size_t frames; std::vector<uint16_t> packets; } cases[] = {
      {1000, {240, 240, 240, 240, 40}}, {512, {240, 240, 32}}, {240, {240}}, {1, {1}}, {0, {}}};
  for (const auto& c : cases) {
    AudioPacketizer p;
    std::vector<size_t> sizes;
    auto out = run(p, std::vector<float>(c.frames * 2, 0.25f), 2, nullptr, &sizes);
    ASSERT_EQ(out.size(), c.packets.size()) << c.frames;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].frames, c.packets[i]);
      EXPECT_EQ(out[i].seq, i);
      EXPECT_EQ(out[i].magic, 0x4B455354u);
      EXPECT_EQ(out[i].version, 4);
      EXPECT_EQ(out[i].rate, 48000u);
      EXPECT_EQ(out[i].channels, 2);
      // The size is 16 header bytes plus 2 channels × 2 bytes per frame, so a full packet of 240
      // frames is 976 bytes.
      EXPECT_EQ(sizes[i], 16 + c.packets[i] * 4u);
      EXPECT_LE(sizes[i], 976u);
    }
  }
}

TEST(AudioPacketizer, FirstBytesOnTheWireAreTheMagic) {
  AudioPacketizer p;
  std::vector<uint8_t> first;
  float s[2] = {0, 0};
  p.packetize(s, 2, 2, 44100, [&](const uint8_t* d, size_t n) { first.assign(d, d + n); });
  ASSERT_GE(first.size(), 4u);
  // The magic goes out least significant byte first.
  EXPECT_EQ(first[0], 0x54);
  EXPECT_EQ(first[1], 0x53);
  EXPECT_EQ(first[2], 0x45);
  EXPECT_EQ(first[3], 0x4B);
}

TEST(AudioPacketizer, SamplesKeepOrderAcrossPackets) {
  AudioPacketizer p;
  std::vector<float> in(300 * 2);
  // Distinct rising values make any lost, repeated or reordered sample show up in the joined
  // stream.
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(i) / 1000.0f;
  auto out = run(p, in, 2);
  std::vector<int16_t> joined;
  for (auto& g : out) joined.insert(joined.end(), g.samples.begin(), g.samples.end());
  ASSERT_EQ(joined.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(joined[i], AudioPacketizer::toPcm(in[i]));
}

TEST(AudioPacketizer, SequenceWrapsAndContinuesAcrossBlocks) {
  AudioPacketizer p;
  // 512 frames make three packets numbered 65534, 65535 and 0, and the next call continues at 1.
  p.setNextSequence(65534);
  auto out = run(p, std::vector<float>(512 * 2, 0.f), 2);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].seq, 65534);
  EXPECT_EQ(out[1].seq, 65535);
  EXPECT_EQ(out[2].seq, 0);
  out = run(p, std::vector<float>(2, 0.f), 2);
  EXPECT_EQ(out[0].seq, 1);
}

TEST(AudioPacketizer, PeakTracksInRangeAndClipping) {
  AudioPacketizer p;
  float peak = -1;
  // The peak is the largest absolute sample, here 0.6.
  run(p, {0.1f, -0.6f, 0.3f, 0.2f}, 2, &peak);
  EXPECT_FLOAT_EQ(peak, 0.6f);
  // 3.0 is clipped, so the peak is 1.0.
  run(p, {0.1f, 3.0f}, 2, &peak);
  EXPECT_FLOAT_EQ(peak, 1.0f);
  // NaN is ignored by the peak.
  run(p, {std::numeric_limits<float>::quiet_NaN(), 0.2f}, 2, &peak);
  EXPECT_FLOAT_EQ(peak, 0.2f);
}

TEST(AudioPacketizer, OddShapes) {
  AudioPacketizer p;
  // Zero channels counts as one; a trailing partial frame is dropped.
  auto mono = run(p, std::vector<float>(5, 0.5f), 0);
  ASSERT_EQ(mono.size(), 1u);
  EXPECT_EQ(mono[0].channels, 1);
  EXPECT_EQ(mono[0].frames, 5);
  auto stereo = run(p, std::vector<float>(5, 0.5f), 2);
  ASSERT_EQ(stereo.size(), 1u);
  EXPECT_EQ(stereo[0].frames, 2);
  EXPECT_EQ(stereo[0].samples.size(), 4u);
  // Null or empty input sends nothing; absurd channel counts are refused.
  EXPECT_TRUE(run(p, {}, 2).empty());
  // The callback fails the test if it is ever called; a null buffer with a nonzero count must
  // return 0.
  EXPECT_EQ(p.packetize(nullptr, 10, 2, 48000, [](const uint8_t*, size_t) { FAIL(); }), 0.f);
  // 1000 floats over 500 channels would be 2 frames, yet nothing is sent.
  EXPECT_TRUE(run(p, std::vector<float>(1000, 0.5f), 500).empty());
}

}  // namespace
