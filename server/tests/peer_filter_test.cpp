// The receivers take datagrams from the stream's peer only, and only with
// sane numbers; everything else is dropped, counted and reported in the
// server log.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "control/control_receiver.h"
#include "discovery/client_address.h"
#include "hands/hands_receiver.h"
#include "loopback_helpers.h"
#include "protocol/hand_packet.h"
#include "protocol/idr_request.h"
#include "protocol/tracking_packet.h"
#include "tav/tav_server.h"
#include "test_folders.h"
#include "tracking/tracking_receiver.h"

using namespace tavsrv;
using namespace tavsrv::testing_support;

namespace {

// A quiet NaN fails the finiteness checks, so a packet carrying one is dropped with a "not finite"
// reason.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a default tracking record with only the timestamp and head x set, and sends its raw
// in-memory bytes. A default record passes the number checks, so x alone decides whether the
// packet is sound, NaN or out of range.
std::vector<uint8_t> tracking_bytes(int64_t ts, float x = 0.0f) {
  protocol::TrackingPacket p;
  p.timestamp_ns = ts;
  p.head_position[0] = x;
  std::vector<uint8_t> bytes(sizeof(p));
  std::memcpy(bytes.data(), &p, sizeof(p));
  return bytes;
}

// The peer is 127.0.0.5, an address no other test on the machine sends from.
const char* const kPeer = "127.0.0.5";

// SetUp publishes kPeer as the process-wide client address before each test, and TearDown clears
// it so no later test inherits a peer.
class PeerFilter : public ::testing::Test {
 protected:
  void SetUp() override { discovery::publish_client_address(*net::IpAddress::parse(kPeer)); }
  void TearDown() override { discovery::clear_client_address(); }
  // Each test gets its own home, so the server log read back holds only that test's lines.
  TempHome home_;
};

// The sends are ordered stranger, two bad peer packets, then one good one. The dropped counter is
// cumulative, so it reads 1 after the stranger and 3 after the bad pair.
TEST_F(PeerFilter, TrackingFromAnotherAddressOrWithBadNumbersIsDropped) {
  auto state = std::make_shared<tracking::TrackingState>();
  auto receiver = tracking::spawn_receiver(state);
  ASSERT_TRUE(receiver.listening());
  auto peer = client_socket(0, kPeer);
  auto stranger = client_socket(0, "127.0.0.3");

  send(stranger, tracking_bytes(111, 0.5f), protocol::kTrackingPort);
  // The receiver runs on its own thread, so the test waits for the drop before checking anything
  // it affects.
  ASSERT_TRUE(eventually([&] { return receiver.dropped() >= 1; }));
  EXPECT_FALSE(discovery::client_last_heard().has_value()) << "a stranger does not keep the peer live";
  send(peer, tracking_bytes(222, kNaN), protocol::kTrackingPort);
  send(peer, tracking_bytes(333, 1e6f), protocol::kTrackingPort);
  ASSERT_TRUE(eventually([&] { return receiver.dropped() >= 3; }));
  send(peer, tracking_bytes(444, 0.25f), protocol::kTrackingPort);
  // A count of exactly 1 shows that none of the three dropped packets was counted as tracking.
  ASSERT_TRUE(eventually([&] { return state->metadata().packets == 1; }));

  const auto latest = state->latest();
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->timestamp_ns, 444);
  EXPECT_TRUE(discovery::client_is_live());
  const std::string log = home_.server_log();
  EXPECT_NE(log.find("[Server] tracking: dropped a datagram from 127.0.0.3:"), std::string::npos) << log;
  // Log lines name the sender as address:port, and each socket's port is chosen by the system at
  // bind time, so it is read back here.
  const std::string from_peer = "from 127.0.0.5:" + std::to_string(peer.local_address()->port());
  // Each drop line carries the reason in parentheses followed by "; ", then a running total ending
  // in " dropped so far".
  EXPECT_NE(log.find("127.0.0.3:" + std::to_string(stranger.local_address()->port()) + " (not the stream's peer); "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(from_peer + " (head position not finite); "), std::string::npos) << log;
  EXPECT_NE(log.find(from_peer + " (head position out of range); "), std::string::npos) << log;
  EXPECT_NE(log.find(" dropped so far"), std::string::npos) << log;
}

// Clears the address SetUp published, so even a datagram from kPeer has no peer to match and is
// dropped.
TEST_F(PeerFilter, NoPeerMeansNoTracking) {
  discovery::clear_client_address();
  auto state = std::make_shared<tracking::TrackingState>();
  auto receiver = tracking::spawn_receiver(state);
  auto client = client_socket(0, kPeer);
  send(client, tracking_bytes(1), protocol::kTrackingPort);
  ASSERT_TRUE(eventually([&] { return receiver.dropped() >= 1; }));
  EXPECT_FALSE(state->latest().has_value());
}

// The three packets differ only at joint 4: bad has a NaN z, and foreign has x = 7. In the
// 81-float output, joint 4 lands at indices 12 to 14.
TEST_F(PeerFilter, HandsFromAnotherAddressOrWithBadNumbersAreDropped) {
  auto receiver = hands::spawn_receiver();
  ASSERT_TRUE(receiver.listening());
  auto peer = client_socket(0, kPeer);
  auto stranger = client_socket(0, "127.0.0.3");
  protocol::HandPacket hand;
  hand.hand = 0;
  hand.tracked = true;
  hand.positions[4] = {1, 2, 3};
  auto bad = hand;
  bad.positions[4][2] = kNaN;
  auto foreign = hand;
  foreign.positions[4][0] = 7;

  send(stranger, protocol::encode_hand_packet(foreign), protocol::kHandsPort);
  send(peer, protocol::encode_hand_packet(bad), protocol::kHandsPort);
  // The hands receiver is watched through its log here, so the test waits until both drop reasons
  // have appeared.
  ASSERT_TRUE(eventually([&] {
    const std::string log = home_.server_log();
    return log.find("hands: dropped a datagram from 127.0.0.3") != std::string::npos &&
           log.find("(joint position not finite)") != std::string::npos;
  }));
  float left[81] = {};
  uint32_t mask = 0;
  // Nothing has been accepted yet, so no hand is reported and the output array is left at zero.
  EXPECT_FALSE(tav_hands_latest(left, nullptr, &mask));
  EXPECT_EQ(left[12], 0.0f) << "neither the stranger's nor the bad packet was stored";
  send(peer, protocol::encode_hand_packet(hand), protocol::kHandsPort);
  ASSERT_TRUE(eventually([&] { return tav_hands_latest(left, nullptr, &mask) && left[12] == 1.0f; }));
  EXPECT_EQ(left[14], 3.0f);
}

// Anything the peer sends keeps the stream its own (contact); only its
// tracking keeps the stream running (heard). A stranger's datagrams do neither.
TEST_F(PeerFilter, KeyframeRequestsAndHandsFromThePeerKeepItLive) {
  auto control = control::spawn_receiver();
  auto hands = hands::spawn_receiver();
  ASSERT_TRUE(control.listening() && hands.listening());
  auto peer = client_socket(0, kPeer);
  auto stranger = client_socket(0, "127.0.0.3");
  protocol::HandPacket hand;
  hand.tracked = true;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t port;
  };
  const auto idr = protocol::encode_idr_request();
  const Case cases[] = {
      {"keyframe request", std::vector<uint8_t>(idr.begin(), idr.end()), protocol::kControlPort},
      {"hands", protocol::encode_hand_packet(hand), protocol::kHandsPort},
  };
  for (const Case& c : cases) {
    // Each case backdates the answer by the hold plus one second, so the peer starts out not live.
    // Only a datagram counted as contact can make it live again.
    const auto published = discovery::PeerClock::now() - discovery::kPeerHold - std::chrono::seconds(1);
    discovery::publish_client_address(*net::IpAddress::parse(kPeer), published);
    ASSERT_FALSE(discovery::client_is_live()) << c.name;
    send(stranger, c.bytes, c.port);
    // A dropped stranger datagram leaves nothing to poll for, so a fixed wait gives the receiver
    // time to handle it before liveness is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(discovery::client_is_live()) << c.name << " from a stranger";
    send(peer, c.bytes, c.port);
    EXPECT_TRUE(eventually([&] { return discovery::client_is_live(); })) << c.name;
    // Contact keeps the peer live, but only tracking sets last-heard, so neither a keyframe
    // request nor a hand packet sets it.
    EXPECT_FALSE(discovery::client_last_heard().has_value()) << c.name << " is not tracking";
  }
}

// The hold is inclusive: the peer is live at exactly answered + kPeerHold and not 1 ms later. A
// stranger's contact at that moment does not extend it. The peer's own contact restarts the hold
// from then, so +1 ms is live again.
TEST_F(PeerFilter, APeerIsLiveFromItsAnswerForTheHold) {
  const auto answered = discovery::PeerClock::now();
  discovery::publish_client_address(*net::IpAddress::parse(kPeer), answered);
  EXPECT_TRUE(discovery::client_is_live(answered));
  EXPECT_TRUE(discovery::client_is_live(answered + discovery::kPeerHold));
  EXPECT_FALSE(discovery::client_is_live(answered + discovery::kPeerHold + std::chrono::milliseconds(1)));
  discovery::note_client_contact(*net::IpAddress::parse("127.0.0.3"), answered + discovery::kPeerHold);
  EXPECT_FALSE(discovery::client_is_live(answered + discovery::kPeerHold + std::chrono::milliseconds(1)));
  discovery::note_client_contact(*net::IpAddress::parse(kPeer), answered + discovery::kPeerHold);
  EXPECT_TRUE(discovery::client_is_live(answered + discovery::kPeerHold + std::chrono::milliseconds(1)));
}

}  // namespace
