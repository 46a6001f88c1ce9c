// A flood of malformed datagrams on every port, then one valid record on
// each: every receiver must still serve it. The flood comes once before any
// peer exists and once from the answered peer, whose datagrams pass the peer
// check and reach every parser.
#include <gtest/gtest.h>

#include <random>

#include "capture/capture_receiver.h"
#include "clientlog/clientlog_receiver.h"
#include "control/control_receiver.h"
#include "discovery/client_address.h"
#include "discovery/connection_loop.h"
#include "hands/hands_receiver.h"
#include "loopback_helpers.h"
#include "net/tcp_socket.h"
#include "protocol/byte_io.h"
#include "protocol/capture_header.h"
#include "protocol/client_connect.h"
#include "protocol/hand_packet.h"
#include "protocol/idr_request.h"
#include "protocol/tracking_packet.h"
#include "tav/tav_server.h"
#include "test_folders.h"

using namespace tavsrv;
using namespace tavsrv::testing_support;

namespace {

constexpr int kDatagramsPerPort = 1500;
// An 8 KiB flood line, escaped, overdraws the client log's byte limit by several seconds.
constexpr auto kClientLogPatience = std::chrono::seconds(20);

// Random bytes, often starting with one of the magics and often cut near a record's length.
std::vector<uint8_t> malformed(std::mt19937& rng) {
  static const size_t lengths[] = {0, 1, 3, 7, 8, 19, 20, 63, 64, 223, 771, 772, 1500, 8193};
  std::uniform_int_distribution<int> pick(0, 9);
  const int kind = pick(rng);
  size_t size = kind < 5 ? lengths[rng() % std::size(lengths)] : rng() % 2100;
  if (kind == 9) size = lengths[rng() % std::size(lengths)];
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  if (size >= 4 && kind % 3 == 0) protocol::store_at<uint32_t>(bytes.data(), 0, protocol::kMagic);
  if (size >= 4 && kind % 3 == 1) protocol::store_at<uint32_t>(bytes.data(), 0, protocol::kHandMagic);
  if (size >= 8 && kind == 3) bytes[6] = 3, bytes[7] = 0;  // an IDR request with bit 0 clear
  if (size >= 6 && kind == 4) bytes[4] = 2, bytes[5] = 27;  // a hand packet for hand 2
  return bytes;
}

std::vector<uint8_t> tracking_datagram(int64_t ts) {
  protocol::TrackingPacket p;
  p.timestamp_ns = ts;
  std::vector<uint8_t> bytes(sizeof(p));
  std::memcpy(bytes.data(), &p, sizeof(p));
  return bytes;
}

// Whether the flood comes before any peer exists or from the answered peer.
enum class Sender { BeforeAnyPeer, AnsweredPeer };

// Sends ClientConnect until the ServerAnnounce comes back; the answer makes the sender the peer.
bool answered(net::UdpSocket& client) {
  std::optional<std::vector<uint8_t>> announce;
  return eventually([&] {
    send(client, protocol::encode_client_connect(), protocol::kDiscoveryPort);
    announce = receive(client, std::chrono::milliseconds(200));
    return announce && protocol::parse_server_announce(*announce).has_value();
  });
}

// Drop lines of a channel for 127.0.0.1 whose reason came from looking at the
// datagram rather than at its sender.
size_t content_drops(const std::string& log, const std::string& channel) {
  const std::string prefix = channel + ": dropped a datagram from 127.0.0.1:";
  size_t count = 0;
  for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
    const size_t end = log.find('\n', at);
    if (log.substr(at, end - at).find("(not the stream's peer)") == std::string::npos) ++count;
  }
  return count;
}

// The answered peer's flood reached the parsers: the client-log receiver
// made lines of it, the capture receiver served its junk connections, and
// the tracking checks looked at its packets.
void expect_parsers_saw_the_flood(const TempHome& home, const clientlog::Receiver& clientlog_receiver) {
  EXPECT_TRUE(eventually([&] { return clientlog_receiver.lines_logged() > 0; }));
  EXPECT_TRUE(eventually([&] {
    return home.server_log().find("kest-D103-capture: client connected from 127.0.0.1") != std::string::npos;
  }));
  EXPECT_TRUE(eventually([&] { return content_drops(home.server_log(), "[Server] tracking") > 0; }))
      << home.server_log().substr(0, 4000);
}

void flood_then_serve_every_receiver(Sender sender) {
  TempHome home;
  discovery::clear_client_address();
  auto shared = std::make_shared<discovery::ConnectionShared>();
  discovery::ConnectionThread connection(shared, {64, 32, 60});
  TavTracking* tracking = tav_tracking_start();
  auto hands_receiver = hands::spawn_receiver();
  auto control_receiver = control::spawn_receiver();
  auto clientlog_receiver = clientlog::spawn_receiver();
  auto capture_receiver = capture::spawn_receiver();
  ASSERT_TRUE(hands_receiver.listening() && control_receiver.listening() && clientlog_receiver.listening() &&
              capture_receiver.listening());

  auto client = client_socket();
  if (sender == Sender::AnsweredPeer) {
    ASSERT_TRUE(answered(client));
  }
  std::mt19937 rng(20261212);
  const uint16_t ports[] = {protocol::kDiscoveryPort, protocol::kTrackingPort, protocol::kControlPort,
                            protocol::kClientLogPort, protocol::kHandsPort};
  for (int i = 0; i < kDatagramsPerPort; ++i)
    for (uint16_t port : ports) send(client, malformed(rng), port);
  // Garbage on the capture port: headers with wrong magic or impossible lengths.
  for (int i = 0; i < 5; ++i) {
    auto stream = net::TcpStream::connect(loopback(protocol::kCapturePort));
    ASSERT_TRUE(stream.ok());
    auto junk = malformed(rng);
    junk.resize(40, 0xEE);
    if (i % 2 == 0) junk = [] {
        const auto h = protocol::encode_capture_header({0, 1, 0xFFFFFFFF});
        return std::vector<uint8_t>(h.begin(), h.end());
      }();
    (void)stream->write_all(junk);
  }
  if (sender == Sender::AnsweredPeer) expect_parsers_saw_the_flood(home, clientlog_receiver);
  // Discovery answers.
  while (receive(client, std::chrono::milliseconds(200))) {
  }
  ASSERT_TRUE(answered(client));

  // Tracking counts the valid packet.
  const int64_t marker = 0x5157525A;
  ASSERT_TRUE(eventually([&] {
    send(client, tracking_datagram(marker), protocol::kTrackingPort);
    int64_t newest = 0;
    return tav_tracking_metadata(tracking, nullptr, &newest, nullptr) == 1 && newest == marker;
  }));

  // Hands.
  protocol::HandPacket hand;
  hand.hand = 0;
  hand.tracked = true;
  hand.positions[3] = {9, 8, 7};
  float left[81] = {};
  uint32_t mask = 0;
  ASSERT_TRUE(eventually([&] {
    send(client, protocol::encode_hand_packet(hand), protocol::kHandsPort);
    return tav_hands_latest(left, nullptr, &mask) && (mask & 1) && left[9] == 9.0f;
  }));

  // Control.
  control_receiver.take_idr_request();
  ASSERT_TRUE(eventually([&] {
    send(client, protocol::encode_idr_request(), protocol::kControlPort);
    return control_receiver.take_idr_request();
  }));

  // Client log (the rate limit may hold it back for up to a second, the byte
  // limit for as long as an escaped flood line overdrew it).
  const std::string line = "flood survived";
  ASSERT_TRUE(eventually(kClientLogPatience, [&] {
    send(client, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()), protocol::kClientLogPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return home.server_log().find("[Client] flood survived  (from 127.0.0.1)") != std::string::npos;
  }));

  // Capture.
  auto stream = net::TcpStream::connect(loopback(protocol::kCapturePort));
  ASSERT_TRUE(stream.ok());
  const auto header = protocol::encode_capture_header({2, 77, 4});
  std::vector<uint8_t> record(header.begin(), header.end());
  record.insert(record.end(), {1, 2, 3, 4});
  ASSERT_TRUE(stream->write_all(record).ok());
  ASSERT_TRUE(eventually([&] { return capture_receiver.received() == 1; }));

  tav_tracking_stop(tracking);
  if (sender == Sender::AnsweredPeer) {
    EXPECT_EQ(home.server_log().find("(not the stream's peer)"), std::string::npos) << home.server_log().substr(0, 4000);
  }
}

}  // namespace

TEST(MalformedFlood, EveryReceiverServesTheNextValidRecord) {
  flood_then_serve_every_receiver(Sender::BeforeAnyPeer);
}

TEST(MalformedFlood, FromTheAnsweredPeerEveryParserSeesItAndEveryReceiverServesTheNextValidRecord) {
  flood_then_serve_every_receiver(Sender::AnsweredPeer);
}
