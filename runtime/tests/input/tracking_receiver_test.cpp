// The tracking adapter's guard against numbers that are not finite: such a
// head sample is no sample, such a controller pose is untracked.
#include <gtest/gtest.h>

#include <tav/tav_server.h>

#include <cmath>
#include <limits>

#include "input/tracking_receiver.h"

namespace tavrel::testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(TrackingReceiverGuard, HeadSamplesWithANonFiniteNumberAreRefused) {
  struct Case {
    const char* name;
    int field;  // 0 position, 1 orientation, 2 fov, 3 ipd, -1 none
    int index;
    float value;
    bool usable;
  };
  const Case cases[] = {
      {"sound", -1, 0, 0.0f, true},          {"position NaN", 0, 1, kNaN, false},
      {"position +inf", 0, 0, kInf, false},  {"orientation -inf", 1, 3, -kInf, false},
      {"fov NaN", 2, 2, kNaN, false},        {"ipd NaN", 3, 0, kNaN, false},
      {"large but finite", 0, 2, 3e38f, true},
  };
  for (const Case& c : cases) {
    float position[3] = {0, 1.6f, 0}, orientation[4] = {0, 0, 0, 1}, fov[4] = {1, 1, 1, 1}, ipd = 0.063f;
    float* fields[] = {position, orientation, fov, &ipd};
    if (c.field >= 0) fields[c.field][c.index] = c.value;
    EXPECT_EQ(TrackingReceiver::UsableHead(position, orientation, fov, ipd), c.usable) << c.name;
  }
}

TavControllerOut TrackedController(float x) {
  TavControllerOut c{};
  c.position[0] = x;
  c.orientation[3] = 1.0f;
  for (float& v : c.extra) v = 0.5f;
  c.flags = 0x7;  // connected, tracked, position fresh
  c.trigger = 255;
  return c;
}

TEST(TrackingReceiverGuard, ControllerWithANonFinitePoseIsUntrackedButKeepsItsButtons) {
  TavControllerOut pair[2] = {TrackedController(-0.2f), TrackedController(0.2f)};
  pair[0].orientation[1] = kNaN;
  pair[1].extra[4] = kInf;
  TrackingSample sample;
  TrackingReceiver::FillControllers(&sample, pair);
  EXPECT_FALSE(sample.flags & kLeftTracked);
  EXPECT_TRUE(sample.flags & kLeftConnected);
  EXPECT_FLOAT_EQ(sample.controllers[0].trigger, 1.0f);
  EXPECT_EQ(sample.controllers[0].pose.position.x, 0.0f) << "the pose of an untracked controller stays zero";
  EXPECT_TRUE(sample.flags & kRightTracked);
  EXPECT_FLOAT_EQ(sample.controllers[1].pose.position.x, 0.2f);
  EXPECT_EQ(sample.controllers[1].linear_velocity.x, 0.0f) << "velocities with a non-finite value stay zero";
  EXPECT_EQ(sample.controllers[1].angular_velocity.y, 0.0f);
  EXPECT_FLOAT_EQ(sample.controllers[0].linear_velocity.x, 0.5f);
}

}  // namespace
}  // namespace tavrel::testing
