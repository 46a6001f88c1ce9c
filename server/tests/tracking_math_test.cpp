// History interpolation, prediction, the lazy camera and the tracking
// tunables against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tracking/lazy_cam.h"
#include "tracking/prediction.h"
#include "tracking/tracking_config.h"
#include "tracking/tracking_state.h"

using namespace tavsrv;
using namespace tavsrv::tracking;
using namespace std::chrono_literals;

namespace {

// Sets only the time stamp, head position and head orientation. Every other field keeps its
// default.
protocol::TrackingPacket packet(int64_t ts, glm::vec3 p, glm::vec4 q) {
  protocol::TrackingPacket out;
  out.timestamp_ns = ts;
  for (int i = 0; i < 3; ++i) out.head_position[i] = p[i];
  for (int i = 0; i < 4; ++i) out.head_orientation[i] = q[i];
  return out;
}

// Compares component by component, so a negated quaternion counts as a mismatch even though it is
// the same rotation.
void expect_quat(const float* q, glm::vec4 want, float tolerance = 1e-5f) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], want[i], tolerance) << "component " << i;
}

// A base 1000 s past the clock's epoch, so offsets such as t0 - 5 ms stay valid.
const Clock::time_point t0 = Clock::time_point(1000s);

}  // namespace

TEST(TrackingState, MidpointBetweenTwoPackets) {
  TrackingState state;
  const glm::vec4 identity(0, 0, 0, 1);
  const glm::vec4 quarter_turn_y(0, std::sqrt(0.5f), 0, std::sqrt(0.5f));
  auto a = packet(1000, {0, 1, 0}, identity);
  auto b = packet(2000, {1, 2, -4}, quarter_turn_y);
  b.ipd_m = 0.064f;
  state.set_latest_at(a, t0);
  // Received 10 ms apart, so sampling at t0 + 5 ms lies halfway. Time stamps 1000 and 2000 then
  // give 1500.
  state.set_latest_at(b, t0 + 10ms);
  const auto mid = state.sampled_at(t0 + 5ms);
  ASSERT_TRUE(mid.has_value());
  EXPECT_EQ(mid->timestamp_ns, 1500);
  EXPECT_FLOAT_EQ(mid->head_position[0], 0.5f);
  EXPECT_FLOAT_EQ(mid->head_position[1], 1.5f);
  EXPECT_FLOAT_EQ(mid->head_position[2], -2.0f);
  // Half of a quarter turn about y: sin and cos of 22.5 degrees.
  expect_quat(mid->head_orientation, {0, 0.3826834f, 0, 0.9238795f});
  EXPECT_FLOAT_EQ(mid->ipd_m, 0.064f);  // other fields are the newer packet's
}

TEST(TrackingState, NegatedQuaternionTakesTheShortWay) {
  TrackingState state;
  const glm::vec4 q(0.0f, 0.6f, 0.0f, 0.8f);
  state.set_latest_at(packet(0, {0, 0, 0}, q), t0);
  // -q is the same rotation as q. Taking the short way flips the sign before blending, so the
  // midpoint is q and not a near-zero blend.
  state.set_latest_at(packet(10, {0, 0, 0}, -q), t0 + 10ms);
  const auto mid = state.sampled_at(t0 + 5ms);
  ASSERT_TRUE(mid.has_value());
  expect_quat(mid->head_orientation, q);
}

TEST(TrackingState, TargetOutsideTheHistoryGivesTheNewestPacket) {
  TrackingState state;
  EXPECT_FALSE(state.sampled_at(t0).has_value());
  state.set_latest_at(packet(1, {1, 0, 0}, {0, 0, 0, 1}), t0);
  // One packet 20 ms ago, target 7 ms ago: after it.
  auto only = state.sampled_at(t0 + 13ms);
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(only->timestamp_ns, 1);
  state.set_latest_at(packet(2, {2, 0, 0}, {0, 0, 0, 1}), t0 + 10ms);
  // Before the oldest entry: the newest packet, not an extrapolation.
  auto before = state.sampled_at(t0 - 5ms);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->timestamp_ns, 2);
}

TEST(TrackingState, TimestampInterpolationDoesNotOverflow) {
  TrackingState state;
  // Subtracting these two stamps would overflow int64. The midpoint should land near zero, within
  // 2^20.
  state.set_latest_at(packet(std::numeric_limits<int64_t>::min() + 2, {0, 0, 0}, {0, 0, 0, 1}), t0);
  state.set_latest_at(packet(std::numeric_limits<int64_t>::max(), {0, 0, 0}, {0, 0, 0, 1}), t0 + 10ms);
  const auto mid = state.sampled_at(t0 + 5ms);
  ASSERT_TRUE(mid.has_value());
  EXPECT_LT(std::llabs(mid->timestamp_ns), int64_t{1} << 20);
}

TEST(TrackingState, HistoryKeepsEightAndMetadataCounts) {
  TrackingState state;
  // Twelve packets received 10 ms apart, of which the history keeps the last eight.
  for (int i = 0; i < 12; ++i) state.set_latest_at(packet(i, {float(i), 0, 0}, {0, 0, 0, 1}), t0 + i * 10ms);
  // Entries 4..11 remain: a target between 2 and 3 lies before the oldest, so the newest comes back.
  EXPECT_EQ(state.sampled_at(t0 + 25ms)->timestamp_ns, 11);
  // 45 ms lies halfway between entry 4 at 40 ms and entry 5 at 50 ms, so x is 4.5.
  EXPECT_FLOAT_EQ(state.sampled_at(t0 + 45ms)->head_position[0], 4.5f);
  // The newest packet was received at 110 ms, so at 110.25 ms its age is 0.25 ms.
  const auto m = state.metadata_at(t0 + 110ms + 250us);
  EXPECT_EQ(m.packets, 12u);
  EXPECT_EQ(m.newest_timestamp, 11);
  EXPECT_NEAR(m.age_ms, 0.25, 1e-9);
  // A state with no packets reports an age of -1.
  EXPECT_EQ(TrackingState().metadata_at(t0).age_ms, -1.0);
}

TEST(Prediction, AngularRateIsLimitedToTenRadiansPerSecond) {
  Pose pose;
  // 20 rad/s is limited to 10, and over 0.070 s that turns 0.7 rad. The quaternion uses half of
  // that, 0.35.
  const auto out = extrapolate(pose, {0, 20, 0}, {0, 0, 0}, 0.070f, 0.0f, NeckModel{});
  // 0.7 rad about y.
  EXPECT_NEAR(out.pose.orientation.y, std::sin(0.35f), 1e-6f);
  EXPECT_NEAR(out.pose.orientation.w, std::cos(0.35f), 1e-6f);
  EXPECT_NEAR(out.pose.orientation.x, 0.0f, 1e-7f);
  EXPECT_EQ(out.pose.position, pose.position);
}

TEST(Prediction, WorldFrameVelocityMultipliesFromTheLeft) {
  Pose pose;
  pose.orientation = {std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)};  // 90 degrees about x
  const auto out = extrapolate(pose, {0, 0, 2}, {0, 0, 0}, 0.1f, 0.0f, NeckModel{});
  // (cos .1, 0, 0, sin .1) * q: x = w = c a, y = z = s a with a = sqrt(0.5).
  const float a = std::sqrt(0.5f), c = std::cos(0.1f), s = std::sin(0.1f);
  EXPECT_NEAR(out.pose.orientation.x, c * a, 1e-6f);
  EXPECT_NEAR(out.pose.orientation.y, s * a, 1e-6f);
  EXPECT_NEAR(out.pose.orientation.z, s * a, 1e-6f);
  EXPECT_NEAR(out.pose.orientation.w, c * a, 1e-6f);
}

TEST(Prediction, LinearVelocityWithoutNeckModel) {
  Pose pose;
  pose.position = {1, 1.6f, 0};
  // Position moves by velocity times the fifth argument, 0.02 s, not the 0.05 s rotation horizon.
  // So x becomes 1 + 0.5 × 0.02 = 1.01 and z becomes -1 × 0.02. pivot_speed is sqrt(0.25 + 1).
  const auto out = extrapolate(pose, {0, 0, 0}, {0.5f, 0, -1}, 0.05f, 0.02f, NeckModel{});
  EXPECT_FLOAT_EQ(out.pose.position.x, 1.01f);
  EXPECT_FLOAT_EQ(out.pose.position.z, -0.02f);
  EXPECT_NEAR(out.pivot_speed, std::sqrt(1.25f), 1e-6f);
}

TEST(Prediction, NeckModelSwingsTheEyeAroundThePivot) {
  Pose pose;
  pose.position = {1, 1.6f, 0};
  const NeckModel neck{true, 0.075f, 0.08f};
  const auto out = extrapolate(pose, {0, 20, 0}, {0, 0, 0}, 0.070f, 0.0f, neck);
  // e = (0, .075, -.08); e' = e turned 0.7 rad about y.
  EXPECT_NEAR(out.pose.position.x, 1.0f - 0.08f * std::sin(0.7f), 1e-6f);
  EXPECT_NEAR(out.pose.position.y, 1.6f, 1e-6f);
  EXPECT_NEAR(out.pose.position.z, 0.08f - 0.08f * std::cos(0.7f), 1e-6f);
  // v_p = v - omega x e = -(20 * -0.08, 0, 0) = (1.6, 0, 0)
  EXPECT_NEAR(out.pivot_speed, 1.6f, 1e-5f);
}

TEST(Prediction, StaleCallsFallBackFromTheFifteenth) {
  PredictRing ring;
  ring.rotation_horizon_ns = 70'000'000;
  // The first call with stamp 100 is fresh. Repeats count as stale 1 to 14 and still predict, and
  // the fifteenth repeat returns true.
  EXPECT_FALSE(ring.note_call(100, Pose{}));
  for (int stale = 1; stale <= 14; ++stale) EXPECT_FALSE(ring.note_call(100, Pose{})) << stale;
  EXPECT_TRUE(ring.note_call(100, Pose{}));
  EXPECT_TRUE(ring.note_call(100, Pose{}));
  EXPECT_FALSE(ring.note_call(101, Pose{}));  // a new packet resets the count
  EXPECT_EQ(ring.stale_calls, 0u);
  // Twenty new stamps, of which the ring keeps 16 entries.
  for (int i = 0; i < 20; ++i) ring.note_call(200 + i, Pose{});
  EXPECT_EQ(ring.entries.size(), 16u);

  PredictRing off;
  // The default horizon of 0 means every call returns true.
  EXPECT_TRUE(off.note_call(1, Pose{}));  // horizon 0: prediction off
}

TEST(TrackingConfig, Parsing) {
  // 300 is clamped to 200 and -5 to 0, and a leading plus sign is accepted. A leading space or a
  // fraction is rejected, which gives the default of 70.
  EXPECT_EQ(horizon_ms(std::string("300"), 70), 200);
  EXPECT_EQ(horizon_ms(std::string("-5"), 70), 0);
  EXPECT_EQ(horizon_ms(std::string("+55"), 70), 55);
  EXPECT_EQ(horizon_ms(std::string(" 55"), 70), 70);
  EXPECT_EQ(horizon_ms(std::string("5.5"), 70), 70);
  EXPECT_EQ(horizon_ms(std::nullopt, 70), 70);
  // Only exactly "0" turns interpolation off; "0 " leaves it on.
  EXPECT_FALSE(pose_interp_on(std::string("0")));
  EXPECT_TRUE(pose_interp_on(std::string("0 ")));
  EXPECT_TRUE(pose_interp_on(std::nullopt));
  EXPECT_EQ(lazy_tau_ms(std::string("abc")), 0.0f);
  // 500 is clamped to 200, and a non-number gives 0.
  EXPECT_EQ(lazy_tau_ms(std::string("500")), 200.0f);
  // An unparsable up value gives 0.075 and a forward value of 0.9 is clamped to 0.5. Only "1"
  // enables the model, as the "true" case shows.
  const NeckModel neck = neck_model(std::string("1"), std::string("x"), std::string("0.9"));
  EXPECT_TRUE(neck.enabled);
  EXPECT_FLOAT_EQ(neck.up_m, 0.075f);
  EXPECT_FLOAT_EQ(neck.forward_m, 0.5f);
  EXPECT_FALSE(neck_model(std::string("true"), std::nullopt, std::nullopt).enabled);
}

TEST(LazyCam, OffPassesThroughExactly) {
  LazyCam cam(0, 0);
  Pose in;
  in.position = {0.123f, 4.5f, -6.7f};
  in.orientation = {0.1f, 0.2f, 0.3f, 0.927f};
  const Pose out = cam.apply_at(in, t0);
  EXPECT_EQ(out.position, in.position);
  EXPECT_EQ(out.orientation, in.orientation);
}

TEST(LazyCam, ExponentialBlendWithClampedStep) {
  LazyCam cam(0, 100);  // position only
  Pose a, b;
  b.position = {1, 0, 0};
  b.orientation = {0, 1, 0, 0};
  EXPECT_EQ(cam.apply_at(a, t0).position.x, 0.0f);
  const Pose first = cam.apply_at(b, t0 + 50ms);
  // 50 ms with a 100 ms time constant gives a blend factor of 1 - e^-0.5.
  EXPECT_NEAR(first.position.x, 1.0f - std::exp(-0.5f), 1e-6f);
  expect_quat(&first.orientation.x, {0, 1, 0, 0});  // tau 0 for rotation: follows at once
  // A 1 s gap counts as 0.1 s.
  const Pose second = cam.apply_at(b, t0 + 1050ms);
  const float before = 1.0f - std::exp(-0.5f);
  // The 1 s gap is clamped to 100 ms, so the factor becomes 1 - e^-1 of the remaining distance.
  EXPECT_NEAR(second.position.x, before + (1.0f - before) * (1.0f - std::exp(-1.0f)), 1e-6f);
}

TEST(TrackingState, PacketsSinceANumberInOrder) {
  TrackingState state;
  // The stamps repeat: the packets are told apart by their order of arrival.
  for (int i = 0; i < 70; ++i) state.set_latest_at(packet(5, {float(i), 0, 0}, {0, 0, 0, 1}), t0 + i * 10ms);
  ReceivedPacket out[32];
  const struct {
    uint64_t after;
    size_t capacity, count;
    uint64_t first;
  } cases[] = {
      {68, 32, 2, 69},  // the newest two
      {70, 32, 0, 0},   // nothing new
      {60, 4, 4, 67},   // at most capacity, the newest of them
      {0, 32, 32, 39},  // more than the capacity asks for
      {1, 32, 32, 39},  // older than what is kept (64 of the 70)
  };
  for (const auto& c : cases) {
    // Returns packets numbered above after, oldest first, and never more than capacity. When more
    // are available, the newest ones are chosen, and the history keeps 64.
    const size_t n = state.packets_since(c.after, out, c.capacity);
    ASSERT_EQ(n, c.count) << "after " << c.after;
    if (n == 0) continue;
    EXPECT_EQ(out[0].number, c.first) << "after " << c.after;
    EXPECT_EQ(out[n - 1].number, 70u);
    EXPECT_EQ(out[n - 1].received, t0 + 69 * 10ms);
    EXPECT_FLOAT_EQ(out[0].packet.head_position[0], float(c.first - 1));
  }
}
