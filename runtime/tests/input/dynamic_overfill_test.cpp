// The dynamic widening of the streamed field of view towards head turns, on
// an injected clock.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "input/dynamic_overfill.h"
#include "input/tracking_receiver.h"

namespace tavrel {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int64_t kTickNs = 10'000'000;  // 100 samples a second

XrQuaternionf AboutAxis(float x, float y, float z, float angle) {
  float s = std::sin(angle / 2.0f);
  return {x * s, y * s, z * s, std::cos(angle / 2.0f)};
}

struct Turn {
  float axis[3];
  float degrees_per_second;
};

// Feeds a steady turn for the given number of ticks; returns the time after.
int64_t Drive(DynamicOverfill& overfill, const Turn& turn, int ticks, int64_t start_ns, float* angle) {
  int64_t now = start_ns;
  const float step = turn.degrees_per_second * kPi / 180.0f * static_cast<float>(kTickNs) / 1e9f;
  for (int i = 0; i < ticks; ++i) {
    *angle += step;
    now += kTickNs;
    overfill.Update(AboutAxis(turn.axis[0], turn.axis[1], turn.axis[2], *angle), now);
  }
  return now;
}

TEST(DynamicOverfill, SteadyTurnsWidenTheSideTurnedTowardsInWholeSteps) {
  struct Case {
    Turn turn;
    float left, right, up, down;
  } cases[] = {
      {{{0, 1, 0}, 90.0f}, 0.21f, 0, 0, 0},     // 0.157 rad of need: two steps on the left
      {{{0, 1, 0}, -90.0f}, 0, 0.21f, 0, 0},    // turning right
      {{{1, 0, 0}, 45.0f}, 0, 0, 0.105f, 0},    // looking up: 0.079 rad, one step
      {{{1, 0, 0}, -45.0f}, 0, 0, 0, 0.105f},   // looking down
      {{{0, 1, 0}, 1000.0f}, 0.3f, 0, 0, 0},    // capped
  };
  for (const Case& c : cases) {
    DynamicOverfill overfill(100.0);
    float angle = 0.0f;
    Drive(overfill, c.turn, 100, 0, &angle);
    const DynamicOverfill::Extensions& e = overfill.Current();
    SCOPED_TRACE(c.turn.degrees_per_second);
    EXPECT_NEAR(e.left, c.left, 1e-5f);
    EXPECT_NEAR(e.right, c.right, 1e-5f);
    EXPECT_NEAR(e.up, c.up, 1e-5f);
    EXPECT_NEAR(e.down, c.down, 1e-5f);
  }
}

TEST(DynamicOverfill, ShrinksOneStepPerHoldAfterTheTurnStops) {
  DynamicOverfill overfill(100.0);
  float angle = 0.0f;
  int64_t now = Drive(overfill, {{0, 1, 0}, 90.0f}, 100, 0, &angle);
  ASSERT_NEAR(overfill.Current().left, 0.21f, 1e-5f);
  const int64_t stopped = now;
  std::vector<std::pair<int64_t, float>> drops;
  float last = overfill.Current().left;
  for (int i = 0; i < 150; ++i) {
    now += kTickNs;
    overfill.Update(AboutAxis(0, 1, 0, angle), now);
    if (overfill.Current().left != last) {
      last = overfill.Current().left;
      drops.push_back({now - stopped, last});
    }
  }
  // Down to one step after about 0.4 s, then to nothing 0.4 s later.
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_NEAR(drops[0].second, 0.105f, 1e-5f);
  EXPECT_NEAR(static_cast<double>(drops[0].first) / 1e9, 0.43, 0.03);
  EXPECT_EQ(drops[1].second, 0.0f);
  EXPECT_NEAR(static_cast<double>(drops[1].first - drops[0].first) / 1e9, 0.42, 0.02);
  EXPECT_EQ(overfill.Current().right, 0.0f);
}

TEST(DynamicOverfill, GapsOutsideTheWindowKeepTheRates) {
  DynamicOverfill overfill(100.0);
  overfill.Update(AboutAxis(0, 1, 0, 0.0f), 1'000'000'000);
  // A big turn seen only after 0.2 s, and a repeat within 0.05 ms: no rate.
  overfill.Update(AboutAxis(0, 1, 0, 1.0f), 1'200'000'000);
  overfill.Update(AboutAxis(0, 1, 0, 1.2f), 1'200'050'000);
  EXPECT_EQ(overfill.YawRate(), 0.0f);
  EXPECT_EQ(overfill.Current().left, 0.0f);
  // Within the window the rate is picked up, smoothed (0.3 of 1 rad/s).
  overfill.Update(AboutAxis(0, 1, 0, 1.21f), 1'210'050'000);
  EXPECT_NEAR(overfill.YawRate(), 0.3f, 1e-3f);
  // The shorter way round: the same orientation written with the other sign.
  XrQuaternionf q = AboutAxis(0, 1, 0, 1.22f);
  overfill.Update({-q.x, -q.y, -q.z, -q.w}, 1'220'050'000);
  EXPECT_NEAR(overfill.YawRate(), 0.7f * 0.3f + 0.3f * 1.0f, 1e-3f);
}

TEST(DynamicOverfill, OffWithoutAHorizon) {
  for (double horizon : {0.0, -5.0}) {
    DynamicOverfill overfill(horizon);
    EXPECT_FALSE(overfill.Enabled());
    float angle = 0.0f;
    Drive(overfill, {{0, 1, 0}, 180.0f}, 20, 0, &angle);
    EXPECT_EQ(overfill.Current().left, 0.0f);
  }
}

TEST(TrackingReceiverFov, RenderScaleAndExtensionsWidenTheTangents) {
  const float tangents[4] = {1.0f, 0.5f, 1.0f, 2.0f};
  struct Case {
    float scale;
    DynamicOverfill::Extensions extra;
    XrFovf expected;
  } cases[] = {
      {1.0f, {}, {-kPi / 4, std::atan(0.5f), kPi / 4, -std::atan(2.0f)}},
      {1.2f, {}, {-std::atan(1.2f), std::atan(0.6f), std::atan(1.2f), -std::atan(2.4f)}},
      {1.0f, {0.21f, 0.0f, 0.105f, 0.3f}, {-kPi / 4 - 0.21f, std::atan(0.5f), kPi / 4 + 0.105f, -std::atan(2.0f) - 0.3f}},
  };
  for (const Case& c : cases) {
    XrFovf fov = TrackingReceiver::WidenedFov(tangents, c.scale, c.extra);
    EXPECT_NEAR(fov.angleLeft, c.expected.angleLeft, 1e-6f);
    EXPECT_NEAR(fov.angleRight, c.expected.angleRight, 1e-6f);
    EXPECT_NEAR(fov.angleUp, c.expected.angleUp, 1e-6f);
    EXPECT_NEAR(fov.angleDown, c.expected.angleDown, 1e-6f);
  }
}

}  // namespace
}  // namespace tavrel
