// Record layouts and the receivers' acceptance rules, byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/audio_packet.h"
#include "protocol/byte_io.h"
#include "protocol/capture_header.h"
#include "protocol/client_connect.h"
#include "protocol/client_log_text.h"
#include "protocol/hand_packet.h"
#include "protocol/idr_request.h"
#include "protocol/push_records.h"
#include "protocol/tracking_packet.h"

using namespace tavsrv::protocol;

namespace {

// Encodes and parses each fixed wire record with the protocol helpers, and checks fields at exact
// byte offsets through load_at and store_at. It also checks each parser's acceptance rules:
// minimum lengths, magic, type bytes, ranges and clamping. Most tests build a valid record, then
// change one byte or cut one byte off and expect the parser to refuse it. with_magic makes a
// zeroed buffer whose first four bytes hold a magic value, and leaves buffers shorter than four
// bytes all zero.
std::vector<uint8_t> with_magic(size_t size, uint32_t magic = kMagic) {
  std::vector<uint8_t> bytes(size, 0);
  if (size >= 4) store_at<uint32_t>(bytes.data(), 0, magic);
  return bytes;
}

}  // namespace

TEST(WireRecords, MagicIsLittleEndianOnTheWire) {
  const auto connect = encode_client_connect();
  // The least significant byte of kMagic comes first.
  EXPECT_EQ(connect[0], 0x54);
  EXPECT_EQ(connect[1], 0x53);
  EXPECT_EQ(connect[2], 0x45);
  EXPECT_EQ(connect[3], 0x4B);
}

TEST(WireRecords, ClientConnectNeedsTwentyBytesAndTheMagic) {
  struct Case {
    size_t size;
    uint32_t magic;
    bool valid;
  } cases[] = {{19, kMagic, false}, {20, kMagic, true}, {64, kMagic, true}, {20, 0x4B455355, false}, {3, kMagic, false}};
  for (const auto& c : cases) EXPECT_EQ(is_valid_client_connect(with_magic(c.size, c.magic)), c.valid) << c.size;
}

TEST(WireRecords, ServerAnnounceFieldsAtTheirOffsets) {
  ServerAnnounce a;
  a.width = 3968;
  a.height = 1984;
  a.fps = 90;
  a.foveation_enabled = 1;
  a.fov_render_scale = 1.12f;
  a.plane_m = 2.5f;
  const auto bytes = encode_server_announce(a);
  // Offset 4 holds 4 as a 16-bit value, and bytes 6 and 7 hold 0 and 1. Width, height and fps
  // follow as 32-bit values from offset 8.
  EXPECT_EQ(load_at<uint16_t>(bytes.data(), 4), 4);
  EXPECT_EQ(bytes[6], 0);
  EXPECT_EQ(bytes[7], 1);
  EXPECT_EQ(load_at<uint32_t>(bytes.data(), 8), 3968u);
  EXPECT_EQ(load_at<uint32_t>(bytes.data(), 12), 1984u);
  EXPECT_EQ(load_at<uint32_t>(bytes.data(), 16), 90u);
  EXPECT_EQ(bytes[20], 1);
  EXPECT_FLOAT_EQ(load_at<float>(bytes.data(), 48), 1.12f);
  EXPECT_FLOAT_EQ(load_at<float>(bytes.data(), 60), 2.5f);
  ASSERT_TRUE(parse_server_announce(bytes).has_value());
  // 64 bytes are required, and 63 are refused.
  EXPECT_FALSE(parse_server_announce(std::span(bytes.data(), 63)).has_value());
}

TEST(WireRecords, TrackingPacketDefaultHasUnitQuaternions) {
  TrackingPacket p;
  std::vector<uint8_t> bytes(sizeof(p));
  std::memcpy(bytes.data(), &p, sizeof(p));
  // Controller records start at 72 and 136, and the w of each controller orientation sits 24 bytes
  // in.
  for (size_t offset : {32u, 72u + 24u, 136u + 24u})  // head w, left w, right w
    EXPECT_EQ(load_at<float>(bytes.data(), offset), 1.0f) << offset;
  size_t nonzero = 0;
  // Only those three floats are nonzero, so every other field defaults to zero.
  for (auto b : bytes) nonzero += b != 0;
  EXPECT_EQ(nonzero, 6u);  // two bytes of 1.0f each, three times
}

TEST(WireRecords, TrackingDatagramLengths) {
  std::vector<uint8_t> bytes(300, 0);
  store_at<int64_t>(bytes.data(), 0, 777);
  store_at<float>(bytes.data(), 8, 1.5f);
  store_at<float>(bytes.data(), 220, -2.0f);  // last field: linear velocity z
  bytes[250] = 0xFF;                          // beyond the record: ignored
  // The record is 224 bytes: 223 bytes are refused, and the extra bytes of a 300-byte datagram are
  // ignored.
  EXPECT_FALSE(parse_tracking_packet(std::span(bytes.data(), 223)).has_value());
  for (size_t size : {224u, 300u}) {
    const auto p = parse_tracking_packet(std::span(bytes.data(), size));
    ASSERT_TRUE(p.has_value()) << size;
    EXPECT_EQ(p->timestamp_ns, 777);
    EXPECT_EQ(p->head_position[0], 1.5f);
    EXPECT_EQ(p->linear_velocity[2], -2.0f);
  }
}

TEST(WireRecords, HandPacketChecks) {
  HandPacket packet;
  packet.hand = 1;
  packet.tracked = true;
  packet.positions[26] = {1.0f, 2.0f, 3.0f};
  auto bytes = encode_hand_packet(packet);
  // The record is 772 bytes in all. Joints are 28 bytes each from offset 16, with x, y, z first,
  // so z is 8 bytes into the joint.
  ASSERT_EQ(bytes.size(), 772u);
  auto parsed = parse_hand_packet(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->hand, 1);
  EXPECT_TRUE(parsed->tracked);
  EXPECT_EQ(parsed->positions[26][2], 3.0f);
  // The joint's position sits at 16 + 26 * 28.
  EXPECT_EQ(load_at<float>(bytes.data(), 16 + 26 * 28 + 8), 3.0f);

  EXPECT_FALSE(parse_hand_packet(std::span(bytes.data(), 771)).has_value());
  auto joints26 = bytes;
  // Changing byte 5 to 26 or setting byte 4, the hand, to 2 makes the parser refuse the record.
  joints26[5] = 26;
  EXPECT_FALSE(parse_hand_packet(joints26).has_value());
  auto hand2 = bytes;
  hand2[4] = 2;
  EXPECT_FALSE(parse_hand_packet(hand2).has_value());
  auto wrong_magic = bytes;
  wrong_magic[0] ^= 1;
  EXPECT_FALSE(parse_hand_packet(wrong_magic).has_value());
}

TEST(WireRecords, IdrRequestChecks) {
  // An IDR request is 8 bytes. Byte 6 must be 3 and bit 0 of byte 7 must be set, while bytes 4 and
  // 5 are not checked.
  auto request = with_magic(8);
  request[6] = 3;
  request[7] = 0x03;  // only bit 0 is looked at
  request[4] = 0xAB;
  request[5] = 0xCD;
  EXPECT_TRUE(is_idr_request(request));
  EXPECT_FALSE(is_idr_request(std::span(request.data(), 7)));
  auto bit0_clear = request;
  bit0_clear[7] = 0x02;
  EXPECT_FALSE(is_idr_request(bit0_clear));
  auto wrong_type = request;
  wrong_type[6] = 2;
  EXPECT_FALSE(is_idr_request(wrong_type));
  EXPECT_TRUE(is_idr_request(encode_idr_request()));
}

TEST(WireRecords, CaptureHeaderLengthLimits) {
  struct Case {
    uint32_t length;
    bool accepted;
  } cases[] = {{1, true}, {8388608, true}, {8388609, false}, {0, false}};
  for (const auto& c : cases) {
    const auto bytes = encode_capture_header({1, 42, c.length});
    const auto parsed = parse_capture_header(bytes);
    EXPECT_EQ(std::holds_alternative<CaptureHeader>(parsed), c.accepted) << c.length;
  }
  auto bytes = encode_capture_header({2, 7, 100});
  // A change in the magic bytes is reported as WrongMagic rather than as a length error.
  bytes[3] = 'X';
  EXPECT_EQ(std::get<CaptureHeaderError>(parse_capture_header(bytes)), CaptureHeaderError::WrongMagic);
  // The capture header carries its own magic, which differs from kMagic and does not depend on the
  // other fields.
  EXPECT_EQ(load_at<uint32_t>(encode_capture_header({0, 0, 5}).data(), 0), 0x43786150u);
}

TEST(WireRecords, ClientLogText) {
  const auto line = [](std::string text) {
    return client_log_line(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  // Trailing CR and LF are stripped, and a CR or LF inside the text becomes a fixed three-byte
  // marker. Text made only of line ends yields nullopt.
  EXPECT_EQ(line("hello\r\n"), "hello");
  EXPECT_EQ(line("[Client] a\nb\n"), "[Client] a\xE2\x8F\x8E" "b");
  EXPECT_EQ(line("\r\n\n"), std::nullopt);
  EXPECT_EQ(line("a\rb"), "a\xE2\x8F\x8E" "b");
  // Invalid UTF-8 becomes the replacement character EF BF BD: once per byte in the surrogate case,
  // and once for a cut-off sequence. Valid multi-byte text passes unchanged.
  EXPECT_EQ(line("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(line("cut \xE2\x8F"), "cut \xEF\xBF\xBD");
  EXPECT_EQ(line("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(line("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate is not UTF-8
}

TEST(WireRecords, HapticCommandClamps) {
  struct Case {
    float amplitude, duration, frequency;
    float want_amplitude, want_duration, want_frequency;
  } cases[] = {
      {1.7f, -5.0f, 160.0f, 1.0f, 0.0f, 160.0f},
      {NAN, NAN, NAN, 0.0f, 0.0f, 0.0f},
      {-0.5f, 20.0f, -1.0f, 0.0f, 20.0f, 0.0f},
      {0.25f, 12.5f, 80.0f, 0.25f, 12.5f, 80.0f},
  };
  for (const auto& c : cases) {
    const auto bytes = encode_haptic_command(make_haptic_command(1, c.amplitude, c.duration, c.frequency));
    ASSERT_EQ(bytes.size(), 24u);
    // Bytes 6 and 7 are both 1 in these haptic commands, and the last four bytes are zero.
    EXPECT_EQ(bytes[6], 1);
    EXPECT_EQ(bytes[7], 1);
    EXPECT_EQ(load_at<float>(bytes.data(), 8), c.want_amplitude);
    EXPECT_EQ(load_at<float>(bytes.data(), 12), c.want_duration);
    EXPECT_EQ(load_at<float>(bytes.data(), 16), c.want_frequency);
    EXPECT_EQ(load_at<uint32_t>(bytes.data(), 20), 0u);
  }
}

TEST(WireRecords, SettingsPushLayout) {
  SettingsPush push;
  push.fovea_k = 1.5f;
  push.fovea_aux = 1.0f;
  push.plane_m = 3.0f;
  push.dequeue_fifo = 1;
  push.input_mode = 2;
  const auto bytes = encode_settings_push(push);
  // Settings carry 0 at byte 6, where haptic commands carry 1, and the haptic parser refuses them.
  EXPECT_EQ(bytes[6], 0);
  EXPECT_EQ(load_at<float>(bytes.data(), 8), 1.5f);
  EXPECT_EQ(load_at<float>(bytes.data(), 16), 3.0f);
  EXPECT_EQ(load_at<uint32_t>(bytes.data(), 20), 1u);
  // Offset 24 stays zero, between dequeue_fifo at 20 and input_mode at 28.
  EXPECT_EQ(load_at<uint32_t>(bytes.data(), 24), 0u);
  EXPECT_EQ(load_at<uint32_t>(bytes.data(), 28), 2u);
  EXPECT_TRUE(parse_settings_push(bytes).has_value());
  EXPECT_FALSE(parse_haptic_command(bytes).has_value());
}

TEST(WireRecords, AudioPacketLayout) {
  std::vector<int16_t> samples = {1, -1, 300, -300};
  std::vector<uint8_t> out;
  encode_audio_packet(65535, 48000, 2, samples, out);
  // A 16-byte header is followed by 2 bytes per sample, so the third sample, 300, lands at 16 + 2
  // * 2 = 20.
  ASSERT_EQ(out.size(), 16u + 8u);
  // 65535, the largest 16-bit value, is stored at offset 6 unchanged.
  EXPECT_EQ(load_at<uint16_t>(out.data(), 6), 65535);
  EXPECT_EQ(load_at<uint32_t>(out.data(), 8), 48000u);
  EXPECT_EQ(load_at<uint16_t>(out.data(), 12), 2);
  EXPECT_EQ(load_at<uint16_t>(out.data(), 14), 2);
  EXPECT_EQ(load_at<int16_t>(out.data(), 20), 300);
  EXPECT_TRUE(parse_audio_packet(out).has_value());
  // A record one byte short is refused.
  out.pop_back();
  EXPECT_FALSE(parse_audio_packet(out).has_value());
}
