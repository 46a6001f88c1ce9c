// The tracking adapter's guard against numbers that are not finite and
// orientations that are no rotation: such a head sample is no sample, such a
// controller pose is untracked; an orientation near unit length is made unit
// length, and the IPD is kept within what a head can have.
#include <gtest/gtest.h>

#include <tav/tav_server.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "../log_capture.h"
#include "input/tracking_receiver.h"
#include "input/unit_orientation.h"

namespace tavrel::testing {
namespace {

// NaN and both infinities are the non-finite values the guard must catch; each case below plants
// one of them in a single element.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// UsableHead judges position, orientation, field of view and IPD together, and one non-finite
// element in any of them makes the whole head sample unusable. A finite value as large as 3e38 in
// the position still passes, so magnitude alone does not refuse it.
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
    // fields maps a case's field number to its array, so fields[field][index] reaches any element;
    // the IPD is a single float and is reached as element 0 of its address.
    float* fields[] = {position, orientation, fov, &ipd};
    if (c.field >= 0) fields[c.field][c.index] = c.value;
    EXPECT_EQ(TrackingReceiver::UsableHead(position, orientation, fov, ipd), c.usable) << c.name;
  }
}

// Builds a controller report that passes every check: unit orientation, every extra value 0.5 and
// the trigger byte at 255. A test then spoils one field and sees only that field's effect.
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
  // The left controller gets a NaN orientation, so it loses tracking but stays connected, and its
  // trigger byte 255 still arrives as 1.0. The right one gets one infinite extra value, which
  // zeroes both its velocities while its pose and tracked flag stay. The left's finite velocity of
  // 0.5 shows that the pose check and the velocity check are separate.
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

struct OrientationCase {
  const char* name;
  float sent[4];
  bool rotation;
  float kept[4];
};

// Lengths 0.5 and 2 are rescaled to unit length while 0.49 and about 2.12 are refused, so the
// accepted lengths lie between these cases. Zero, a tiny length, NaN and a squared length that
// overflows float are refused. For example (0, 0.3, 0, 0.4) has length 0.5 and becomes (0, 0.6, 0,
// 0.8).
const OrientationCase kOrientations[] = {
    {"unit", {0, 0, 0, 1}, true, {0, 0, 0, 1}},
    {"all zero", {0, 0, 0, 0}, false, {}},
    {"length 2", {2, 0, 0, 0}, true, {1, 0, 0, 0}},
    {"length 1e-30", {0, 0, 0, 1e-30f}, false, {}},
    {"length 0.5", {0, 0.3f, 0, 0.4f}, true, {0, 0.6f, 0, 0.8f}},
    {"length 0.49", {0, 0, 0.49f, 0}, false, {}},
    {"length 2.12", {1.5f, 1.5f, 0, 0}, false, {}},
    {"NaN", {0, kNaN, 0, 1}, false, {}},
    {"huge", {3e38f, 3e38f, 0, 0}, false, {}},
};

TEST(TrackingReceiverGuard, OrientationsAreMadeUnitOrRefused) {
  for (const OrientationCase& c : kOrientations) {
    float q[4] = {c.sent[0], c.sent[1], c.sent[2], c.sent[3]};
    ASSERT_EQ(MakeUnitOrientation(q), c.rotation) << c.name;
    if (!c.rotation) {
      EXPECT_EQ(std::memcmp(q, c.sent, sizeof(q)), 0) << c.name << ": a refused orientation is left as it was";
      continue;
    }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.kept[i], 1e-6f) << c.name << " " << i;
  }
}

// Only the right controller's orientation varies. It stays connected in every case and is tracked
// exactly when MakeUnitOrientation accepts the same quaternion, and then its stored orientation
// has length 1 within 1e-6.
TEST(TrackingReceiverGuard, ATrackedControllerIsOnlyEverValidWithAUnitOrientation) {
  for (const OrientationCase& c : kOrientations) {
    TavControllerOut pair[2] = {TrackedController(-0.2f), TrackedController(0.2f)};
    std::copy(std::begin(c.sent), std::end(c.sent), pair[1].orientation);
    TrackingSample sample;
    TrackingReceiver::FillControllers(&sample, pair);
    EXPECT_TRUE(sample.flags & kLeftTracked) << c.name;
    EXPECT_TRUE(sample.flags & kRightConnected) << c.name;
    EXPECT_EQ((sample.flags & kRightTracked) != 0, c.rotation) << c.name;
    const XrQuaternionf q = sample.controllers[1].pose.orientation;
    if (c.rotation) {
      EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1.0f, 1e-6f) << c.name;
      EXPECT_NEAR(q.x, c.kept[0], 1e-6f) << c.name;
      EXPECT_NEAR(q.w, c.kept[3], 1e-6f) << c.name;
    }
  }
}

// Values from 0.04 to 0.09 pass unchanged and zero stays zero; anything else moves to the nearer
// bound, so -1 becomes 0.04 and 3e38 becomes 0.09. Four of the values are out of range, yet only
// one warning line is logged.
TEST(TrackingReceiverGuard, TheIpdIsClampedToWhatAHeadCanHave) {
  const struct {
    float sent, used;
  } cases[] = {{0.0f, 0.0f},     {0.063f, 0.063f}, {0.04f, 0.04f}, {0.09f, 0.09f},
               {0.039f, 0.04f},  {0.5f, 0.09f},    {-1.0f, 0.04f}, {3e38f, 0.09f}};
  LogCapture capture;
  for (const auto& c : cases) EXPECT_EQ(TrackingReceiver::ClampedIpd(c.sent), c.used) << c.sent;
  EXPECT_EQ(capture.Matching("Tavrel: headset IPD").size(), 1u) << "warned at most once per interval";
}

}  // namespace
}  // namespace tavrel::testing
