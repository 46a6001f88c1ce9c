// Which tracking and hand records are refused for their numbers.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "protocol/sane_values.h"

using namespace tavsrv::protocol;

namespace {

// NaN and both infinities are the non-finite inputs the cases use.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A base record with realistic nonzero values in several groups. Each case changes one field of
// it, so the fault reported can only come from that field.
TrackingPacket sound_packet() {
  TrackingPacket p;
  p.head_position[1] = 1.6f;
  for (float* fov : {p.left_fov, p.right_fov}) fov[0] = fov[1] = fov[2] = fov[3] = 1.0f;
  p.ipd_m = 0.063f;
  p.angular_velocity[1] = 3.0f;
  p.controllers[1].position[0] = 0.2f;
  p.controllers[1].extra[5] = 30.0f;
  return p;
}

// The cases pin limits near the edges: head position 1000 m passes and -1001 m fails, so the sign
// does not matter. Head angular velocity 201 fails while controller angular -200 passes. Field of
// view is only checked for finiteness, since 1e30 passes. An all-zero orientation passes.
// Controller extra[2] is checked as linear velocity, and extra[3] and extra[4] as angular
// velocity.
TEST(SaneValues, TrackingPacketFaults) {
  struct Case {
    const char* name;
    std::function<void(TrackingPacket&)> change;
    // A null fault means the change must be accepted. Otherwise the string must equal the reported
    // reason exactly.
    const char* fault;  // null: accepted
  };
  const Case cases[] = {
      {"sound", [](TrackingPacket&) {}, nullptr},
      {"default record", [](TrackingPacket& p) { p = TrackingPacket{}; }, nullptr},
      {"head position NaN", [](TrackingPacket& p) { p.head_position[0] = kNaN; }, "head position not finite"},
      {"head position +inf", [](TrackingPacket& p) { p.head_position[2] = kInf; }, "head position not finite"},
      {"head position 1001 m", [](TrackingPacket& p) { p.head_position[1] = -1001.0f; }, "head position out of range"},
      {"head position 1000 m", [](TrackingPacket& p) { p.head_position[1] = 1000.0f; }, nullptr},
      {"orientation NaN", [](TrackingPacket& p) { p.head_orientation[3] = kNaN; }, "head orientation not finite"},
      {"orientation 1e30", [](TrackingPacket& p) { p.head_orientation[0] = 1e30f; }, "head orientation out of range"},
      {"orientation all zero", [](TrackingPacket& p) { p.head_orientation[3] = 0.0f; }, nullptr},
      {"fov -inf", [](TrackingPacket& p) { p.right_fov[3] = -kInf; }, "field of view not finite"},
      {"fov large", [](TrackingPacket& p) { p.left_fov[0] = 1e30f; }, nullptr},
      {"ipd NaN", [](TrackingPacket& p) { p.ipd_m = kNaN; }, "ipd not finite"},
      {"angular 201", [](TrackingPacket& p) { p.angular_velocity[2] = 201.0f; }, "head angular velocity out of range"},
      {"linear 101", [](TrackingPacket& p) { p.linear_velocity[0] = -101.0f; }, "head linear velocity out of range"},
      {"left controller position NaN", [](TrackingPacket& p) { p.controllers[0].position[1] = kNaN; },
       "controller position not finite"},
      {"right controller orientation inf", [](TrackingPacket& p) { p.controllers[1].orientation[0] = kInf; },
       "controller orientation not finite"},
      {"controller linear 150", [](TrackingPacket& p) { p.controllers[1].extra[2] = 150.0f; },
       "controller linear velocity out of range"},
      {"controller angular NaN", [](TrackingPacket& p) { p.controllers[0].extra[3] = kNaN; },
       "controller angular velocity not finite"},
      {"controller angular 200", [](TrackingPacket& p) { p.controllers[0].extra[4] = -200.0f; }, nullptr},
  };
  for (const Case& c : cases) {
    TrackingPacket p = sound_packet();
    c.change(p);
    const auto fault = tracking_packet_fault(p);
    if (c.fault == nullptr) {
      // On failure, value_or prints the unexpected reason next to the case name.
      EXPECT_FALSE(fault.has_value()) << c.name << ": " << fault.value_or("");
    } else {
      // value_or("accepted") makes a wrongly accepted case show as "accepted" rather than as an
      // empty string.
      EXPECT_EQ(fault.value_or("accepted"), c.fault) << c.name;
    }
  }
}

// The same joint goes from sound, to NaN, to finite but 5000. So once the value is finite, the
// finiteness fault gives way to the range fault.
TEST(SaneValues, HandPacketFaults) {
  HandPacket hand;
  hand.positions[26] = {0.1f, 1.2f, -0.3f};
  EXPECT_FALSE(hand_packet_fault(hand).has_value());
  hand.positions[13][1] = kNaN;
  EXPECT_EQ(hand_packet_fault(hand).value_or(""), "joint position not finite");
  hand.positions[13][1] = 5000.0f;
  EXPECT_EQ(hand_packet_fault(hand).value_or(""), "joint position out of range");
}

}  // namespace
