// The C tracking functions against real datagrams on the tracking port.
// Runs with KEST_POSE_INTERP=0 so that results do not depend on timing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "discovery/client_address.h"
#include "loopback_helpers.h"
#include "protocol/byte_io.h"
#include "protocol/tracking_packet.h"
#include "protocol/wire_constants.h"
#include "tav/tav_server.h"

using namespace tavsrv;
using namespace tavsrv::testing_support;

namespace {

std::vector<uint8_t> datagram(size_t size, int64_t ts) {
  protocol::TrackingPacket p;
  p.timestamp_ns = ts;
  p.head_position[1] = 1.6f;
  p.left_fov[0] = 1.1f;
  p.right_fov[3] = 0.9f;
  p.ipd_m = 0.063f;
  p.angular_velocity[1] = 20.0f;
  p.controllers[1].trigger = 255;
  p.controllers[1].flags = 0x07;
  p.controllers[1].extra_byte = 9;
  p.controllers[1].padding[0] = 0xEE;  // must not reach the runtime
  std::vector<uint8_t> bytes(size, 0xAB);
  std::memcpy(bytes.data(), &p, std::min(size, sizeof(p)));
  return bytes;
}

uint64_t packet_count(TavTracking* t) {
  uint64_t count = 0;
  return tav_tracking_metadata(t, &count, nullptr, nullptr) == 1 ? count : 0;
}

}  // namespace

TEST(TrackingApi, NullHandleAndNoSample) {
  float position[3] = {7, 7, 7};
  EXPECT_EQ(tav_tracking_latest(nullptr, position, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(tav_tracking_predicted(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(tav_tracking_metadata(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(tav_tracking_controllers(nullptr, nullptr), 0);
  TavControllerOut out[2];
  std::memset(out, 0x55, sizeof(out));
  EXPECT_EQ(tav_tracking_controllers(nullptr, out), 0);
  for (const auto& c : out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&c);
    for (size_t i = 0; i < sizeof(c); ++i) {
      if (i >= 24 && i < 28) continue;  // orientation w
      EXPECT_EQ(bytes[i], 0) << i;
    }
    EXPECT_EQ(c.orientation[3], 1.0f);
  }
  EXPECT_EQ(position[0], 7.0f);
  tav_tracking_stop(nullptr);
}

TEST(TrackingApi, DatagramLengthsAndQueries) {
  discovery::publish_client_address(net::IpAddress::v4_loopback());  // tracking is taken from the peer only
  TavTracking* t = tav_tracking_start();
  ASSERT_NE(t, nullptr);
  TavControllerOut controllers[2];
  EXPECT_EQ(tav_tracking_controllers(t, controllers), 0);
  EXPECT_EQ(tav_tracking_latest(t, nullptr, nullptr, nullptr, nullptr), 0);

  auto client = client_socket();
  // The short one is sent first; loopback keeps the order, so when the
  // 224-byte packet has been counted the 223-byte one was seen and ignored.
  send(client, datagram(223, 1), protocol::kTrackingPort);
  send(client, datagram(224, 2), protocol::kTrackingPort);
  ASSERT_TRUE(eventually([&] { return packet_count(t) >= 1; }));
  int64_t newest = 0;
  uint64_t count = 0;
  double age = -5;
  ASSERT_EQ(tav_tracking_metadata(t, &count, &newest, &age), 1);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(newest, 2);
  EXPECT_GE(age, 0.0);

  send(client, datagram(300, 3), protocol::kTrackingPort);
  ASSERT_TRUE(eventually([&] { return packet_count(t) >= 2; }));
  ASSERT_EQ(tav_tracking_metadata(t, &count, &newest, nullptr), 1);
  EXPECT_EQ(newest, 3);

  float position[3], orientation[4], fov[8], ipd = 0;
  ASSERT_EQ(tav_tracking_latest(t, position, orientation, fov, &ipd), 1);
  EXPECT_EQ(position[1], 1.6f);
  EXPECT_EQ(orientation[3], 1.0f);
  EXPECT_EQ(fov[0], 1.1f);
  EXPECT_EQ(fov[7], 0.9f);
  EXPECT_EQ(ipd, 0.063f);

  // Fresh packet, 70 ms horizon, 20 rad/s about y limited to 10: 0.7 rad.
  ASSERT_EQ(tav_tracking_predicted(t, position, orientation, nullptr, nullptr), 1);
  EXPECT_NEAR(orientation[1], std::sin(0.35f), 1e-5f);
  EXPECT_NEAR(orientation[3], std::cos(0.35f), 1e-5f);
  EXPECT_EQ(position[1], 1.6f);
  // Without new packets, calls 2..15 (stale 1..14) still extrapolate, then the raw pose comes back.
  for (int i = 0; i < 14; ++i) ASSERT_EQ(tav_tracking_predicted(t, nullptr, orientation, nullptr, nullptr), 1);
  EXPECT_NEAR(orientation[3], std::cos(0.35f), 1e-5f);
  ASSERT_EQ(tav_tracking_predicted(t, nullptr, orientation, nullptr, nullptr), 1);
  EXPECT_EQ(orientation[3], 1.0f);

  ASSERT_EQ(tav_tracking_controllers(t, controllers), 1);
  EXPECT_EQ(controllers[1].trigger, 255);
  EXPECT_EQ(controllers[1].flags, 0x07);
  EXPECT_EQ(controllers[1].extra_byte, 9);
  EXPECT_EQ(controllers[1].padding[0], 0);
  EXPECT_EQ(controllers[0].orientation[3], 1.0f);
  tav_tracking_stop(t);

  // The port is free again for the next stream.
  TavTracking* again = tav_tracking_start();
  send(client, datagram(224, 4), protocol::kTrackingPort);
  EXPECT_TRUE(eventually([&] { return packet_count(again) == 1; }));
  tav_tracking_stop(again);
}
