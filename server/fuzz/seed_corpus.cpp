// Writes a few valid records per fuzz target as the starting corpus:
//   fuzz_seed_corpus <corpus root>   creates <root>/<target>/seed-N
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/byte_io.h"
#include "protocol/capture_header.h"
#include "protocol/client_connect.h"
#include "protocol/hand_packet.h"
#include "protocol/idr_request.h"
#include "protocol/tracking_packet.h"

using namespace tavsrv::protocol;
namespace fs = std::filesystem;

namespace {

// Writes the bytes to <root>/<target>/seed-<n>, creating the directories and replacing any file of
// that name.
void write(const fs::path& root, const std::string& target, int n, const std::vector<uint8_t>& bytes) {
  fs::create_directories(root / target);
  std::ofstream(root / target / ("seed-" + std::to_string(n)), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies any iterable of bytes, such as an encoder's fixed array, into a vector.
template <typename Container>
std::vector<uint8_t> bytes_of(const Container& c) {
  return std::vector<uint8_t>(c.begin(), c.end());
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the corpus root, is accepted; otherwise the program prints usage and
  // exits with code 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus root>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  auto connect = bytes_of(encode_client_connect());
  write(root, "connect", 0, connect);
  // Seed 1 is the same record padded with 0x20 bytes to a length of 64.
  connect.resize(64, 0x20);
  write(root, "connect", 1, connect);

  TrackingPacket packet;
  packet.timestamp_ns = 123456789;
  packet.head_position[1] = 1.6f;
  packet.angular_velocity[1] = 1.5f;
  packet.linear_velocity[0] = 0.3f;
  // The struct's bytes are written as they lie in memory, as one whole packet, and serve both
  // tracking targets.
  std::vector<uint8_t> tracking(sizeof(packet));
  std::memcpy(tracking.data(), &packet, sizeof(packet));
  write(root, "tracking", 0, tracking);
  write(root, "tracking_filter", 0, tracking);
  // Padding with zeros to 300 bytes gives a longer tracking input, whose first sizeof(packet)
  // bytes are still the original packet.
  tracking.resize(300, 0);
  write(root, "tracking", 1, tracking);
  packet.head_orientation[1] = 0.7071f;
  packet.head_orientation[3] = 0.7071f;
  packet.controllers[1].flags = 0x07;
  packet.controllers[1].extra[4] = 12.0f;
  // tracking_filter splits its input at the packet size, so this pair is the original packet
  // followed by the one with changed orientation and controller fields.
  std::vector<uint8_t> pair(2 * sizeof(packet));
  std::memcpy(pair.data(), tracking.data(), sizeof(packet));
  std::memcpy(pair.data() + sizeof(packet), &packet, sizeof(packet));
  write(root, "tracking_filter", 1, pair);

  HandPacket hand;
  hand.hand = 1;
  hand.tracked = true;
  hand.positions[5] = {0.1f, 1.2f, -0.3f};
  write(root, "hand_packet", 0, encode_hand_packet(hand));

  write(root, "idr_request", 0, bytes_of(encode_idr_request()));

  write(root, "capture_header", 0, bytes_of(encode_capture_header({1, 42, 1000})));
  // The second header carries kCaptureMaxPayload, the top of the range that capture_header checks.
  write(root, "capture_header", 1, bytes_of(encode_capture_header({2, 7, kCaptureMaxPayload})));

  // A CRLF ending, an embedded newline, and two- and three-byte UTF-8 sequences.
  const std::string lines[] = {"hello\r\n", "[Client] a\nb\n", "caf\xC3\xA9 \xE2\x8F\x8E ok"};
  for (int i = 0; i < 3; ++i) write(root, "client_log", i, std::vector<uint8_t>(lines[i].begin(), lines[i].end()));
  return 0;
}
