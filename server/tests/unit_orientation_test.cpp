// Orientations from the headset: near unit length they are made unit
// length, otherwise the tracking datagram is dropped whole and counted, by
// the rule itself and by the tracking receiver on loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "discovery/client_address.h"
#include "loopback_helpers.h"
#include "protocol/tracking_packet.h"
#include "protocol/unit_orientation.h"
#include "test_folders.h"
#include "tracking/tracking_receiver.h"

using namespace tavsrv;
using namespace tavsrv::testing_support;

namespace {

// Checks the rule that rescales headset orientations to unit length, or refuses them when they are
// too far off. It tests the rule first by calling normalise_orientations on packets built from
// kCases, then by sending the same packets from a fixed loopback peer to a live tracking receiver.
// Each case writes one quaternion into a default TrackingPacket through orientation_of, which also
// sets the controller flags, and reads it back the same way. A refused case must raise the drop
// count and leave the packet count unchanged, while an accepted case must become the latest record
// with the expected orientation.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr uint8_t kTracked = 0x7;  // connected, tracked, position fresh

struct Quat {
  float x, y, z, w;
};

// Which orientation of the datagram a case sets.
enum class Where { Head, TrackedRight, UntrackedLeft };

struct Case {
  const char* name;
  Where where;
  Quat sent;
  const char* fault;  // null: accepted
  Quat kept;          // the orientation after acceptance
};

// Returns a pointer into p, so p must outlive it. The flags are set as a side effect because the
// cases show the rule differs for tracked and untracked controllers.
float* orientation_of(protocol::TrackingPacket& p, Where where) {
  switch (where) {
    case Where::Head:
      return p.head_orientation;
    case Where::TrackedRight:
      p.controllers[1].flags = kTracked;
      return p.controllers[1].orientation;
    case Where::UntrackedLeft:
      p.controllers[0].flags = 0x1;  // connected only
      return p.controllers[0].orientation;
  }
  return nullptr;
}

protocol::TrackingPacket packet_with(const Case& c) {
  protocol::TrackingPacket p;
  // Quat is four floats in x, y, z, w order, copied straight over the four-float array.
  std::memcpy(orientation_of(p, c.where), &c.sent, sizeof(Quat));
  return p;
}

// The packet is taken by value because orientation_of rewrites the controller flags.
Quat read_back(protocol::TrackingPacket p, const Case& c) {
  Quat q{};
  std::memcpy(&q, orientation_of(p, c.where), sizeof(q));
  return q;
}

const char* const kHeadFault = "head orientation not unit length";
const char* const kControllerFault = "controller orientation not unit length";

// Accepted lengths run from 0.5 to 2. For example, (0, 0.3, 0, 0.4) has length 0.5 and becomes (0,
// 0.6, 0, 0.8), while lengths of 0.49 and 1.5 * sqrt 2 (about 2.12) are refused. An untracked
// controller is accepted here even when all zeros, which become the identity (0, 0, 0, 1).
const Case kCases[] = {
    {"head unit", Where::Head, {0, 0, 0, 1}, nullptr, {0, 0, 0, 1}},
    {"head all zero", Where::Head, {0, 0, 0, 0}, kHeadFault, {}},
    {"head length 2", Where::Head, {2, 0, 0, 0}, nullptr, {1, 0, 0, 0}},
    {"head length 0.5", Where::Head, {0, 0.3f, 0, 0.4f}, nullptr, {0, 0.6f, 0, 0.8f}},
    {"head length 1e-30", Where::Head, {0, 0, 0, 1e-30f}, kHeadFault, {}},
    {"head length 0.49", Where::Head, {0, 0, 0, 0.49f}, kHeadFault, {}},
    {"head length 2.12", Where::Head, {1.5f, 1.5f, 0, 0}, kHeadFault, {}},
    {"tracked controller all zero", Where::TrackedRight, {0, 0, 0, 0}, kControllerFault, {}},
    {"tracked controller length 2", Where::TrackedRight, {2, 0, 0, 0}, nullptr, {1, 0, 0, 0}},
    {"tracked controller length 1e-30", Where::TrackedRight, {0, 0, 0, 1e-30f}, kControllerFault, {}},
    {"tracked controller off unit", Where::TrackedRight, {0, 0, 1.2f, 0}, nullptr, {0, 0, 1, 0}},
    {"untracked controller all zero", Where::UntrackedLeft, {0, 0, 0, 0}, nullptr, {0, 0, 0, 1}},
    {"untracked controller length 1.5", Where::UntrackedLeft, {0, 1.5f, 0, 0}, nullptr, {0, 1, 0, 0}},
};

void expect_near(Quat got, Quat want, const char* name) {
  EXPECT_NEAR(got.x, want.x, 1e-6f) << name;
  EXPECT_NEAR(got.y, want.y, 1e-6f) << name;
  EXPECT_NEAR(got.z, want.z, 1e-6f) << name;
  EXPECT_NEAR(got.w, want.w, 1e-6f) << name;
}

TEST(UnitOrientation, NormalisedWithinHalfToTwiceUnitLengthElseRefused) {
  for (const Case& c : kCases) {
    protocol::TrackingPacket p = packet_with(c);
    const auto fault = protocol::normalise_orientations(p);
    if (c.fault == nullptr) {
      ASSERT_FALSE(fault.has_value()) << c.name << ": " << *fault;
      expect_near(read_back(p, c), c.kept, c.name);
    } else {
      EXPECT_EQ(fault.value_or("accepted"), c.fault) << c.name;
    }
  }
  // A NaN component fails even though the other values would give unit length.
  float not_finite[4] = {0, 0, kNaN, 1};
  EXPECT_FALSE(protocol::normalise_quaternion(not_finite));
}

// The peer is 127.0.0.6, an address no other test on the machine sends from.
const char* const kPeer = "127.0.0.6";

TEST(UnitOrientation, TheReceiverDropsAndCountsWhatCannotBeMadeUnit) {
  TempHome home;
  // The peer address is published before the receiver is spawned, and it is cleared at the end so
  // other tests start without it.
  discovery::publish_client_address(*net::IpAddress::parse(kPeer));
  auto state = std::make_shared<tracking::TrackingState>();
  auto receiver = tracking::spawn_receiver(state);
  ASSERT_TRUE(receiver.listening());
  auto peer = client_socket(0, kPeer);
  int64_t timestamp = 0;
  for (const Case& c : kCases) {
    protocol::TrackingPacket p = packet_with(c);
    // Increasing timestamps let the latest record be matched to this case.
    p.timestamp_ns = ++timestamp;
    // Both counts are read before each send, so every case checks a change of exactly one.
    const uint64_t dropped = receiver.dropped(), packets = state->metadata().packets;
    send(peer, std::span(reinterpret_cast<const uint8_t*>(&p), sizeof(p)), protocol::kTrackingPort);
    if (c.fault != nullptr) {
      EXPECT_TRUE(eventually([&] { return receiver.dropped() == dropped + 1; })) << c.name;
      EXPECT_EQ(state->metadata().packets, packets) << c.name;
      continue;
    }
    ASSERT_TRUE(eventually([&] { return state->metadata().packets == packets + 1; })) << c.name;
    const auto latest = state->latest();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->timestamp_ns, timestamp) << c.name;
    expect_near(read_back(*latest, c), c.kept, c.name);
  }
  // The drop reason also reaches the server log under the temporary home.
  const std::string log = home.server_log();
  EXPECT_NE(log.find("(head orientation not unit length)"), std::string::npos) << log;
  discovery::clear_client_address();
}

}  // namespace
