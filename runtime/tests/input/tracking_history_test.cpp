// The tracking history: poses for any time, interpolated between samples,
// predicted past the newest one up to a cap, the oldest before the start; and
// the flags that say where the history has tracked data.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "input/pose_time_scope.h"
#include "input/tracking_history.h"
#include "input/xr_glm.h"

namespace tavrel::testing {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr double kPi = 3.14159265358979323846;
constexpr float kDegPerSecond = 100.0f;  // the samples' yaw rate

XrQuaternionf Yaw(double degrees) {
  const double half = degrees * kPi / 360.0;
  return {0.0f, static_cast<float>(std::sin(half)), 0.0f, static_cast<float>(std::cos(half))};
}

double YawOf(const XrQuaternionf& q) { return 2.0 * std::atan2(q.y, q.w) * 180.0 / kPi; }

// Constant turn rate and velocity: what the history hands its predictor.
XrPosef Ahead(const TrackedPose& from, double seconds) {
  XrPosef out = from.pose;
  out.orientation = Yaw(YawOf(from.pose.orientation) + from.angular_velocity.y * seconds * 180.0 / kPi);
  out.position.x += static_cast<float>(from.linear_velocity.x * seconds);
  return out;
}

TrackedPose Body(double yaw_deg, bool tracked, bool has_pose = true) {
  TrackedPose p;
  p.has_pose = has_pose;
  if (!has_pose) return p;
  p.pose.orientation = Yaw(yaw_deg);
  p.pose.position = {static_cast<float>(yaw_deg / 100.0), 1.6f, 0.0f};  // 1 cm per degree
  p.angular_velocity = {0.0f, static_cast<float>(kDegPerSecond * kPi / 180.0), 0.0f};
  p.linear_velocity = {kDegPerSecond / 100.0f, 0.0f, 0.0f};
  p.orientation_tracked = p.position_tracked = tracked;
  return p;
}

// Samples 10 ms apart at t = 100, 110, 120, 130 ms turning 1 degree each; the
// left controller loses tracking in the 120 ms sample; the right one is
// never connected.
void Fill(TrackingHistory& history) {
  for (int i = 0; i < 4; ++i) {
    HistorySample s;
    s.time_ns = (100 + 10 * i) * kMs;
    s.head = Body(i, true);
    s.controllers[0] = i == 2 ? Body(0, false, false) : Body(10 + i, true);
    history.Add(s);
  }
}

TEST(TrackingHistory, AnswersForTheTimeAsked) {
  using B = TrackingHistory::Body;
  struct Case {
    const char* name;
    B body;
    int64_t time_ns;
    bool valid, tracked;
    double yaw_deg;
  };
  constexpr int64_t kCap = 150 * kMs;
  const Case cases[] = {
      {"on a sample", B::Head, 110 * kMs, true, true, 1.0},
      {"between samples", B::Head, 115 * kMs, true, true, 1.5},
      {"a quarter of the way", B::Head, 102 * kMs + 500'000, true, true, 0.25},
      {"the newest sample", B::Head, 130 * kMs, true, true, 3.0},
      {"past the end", B::Head, 180 * kMs, true, true, 8.0},
      {"at the cap", B::Head, 280 * kMs, true, true, 18.0},
      {"beyond the cap", B::Head, 480 * kMs, true, false, 18.0},
      {"before the start", B::Head, 40 * kMs, true, false, 0.0},
      // The controller's untracked sample keeps its last tracked pose.
      {"controller into its lost sample", B::LeftController, 115 * kMs, true, false, 11.0},
      {"controller on its lost sample", B::LeftController, 120 * kMs, true, false, 11.0},
      {"controller tracked again", B::LeftController, 130 * kMs, true, true, 13.0},
      {"controller past the end", B::LeftController, 140 * kMs, true, true, 14.0},
      {"controller never seen", B::RightController, 115 * kMs, false, false, 0.0},
      {"controller never seen, past the end", B::RightController, 200 * kMs, false, false, 0.0},
  };
  TrackingHistory history(Ahead, Ahead);
  Fill(history);
  for (const Case& c : cases) {
    const PoseAtTime at = history.At(c.body, c.time_ns, kCap);
    EXPECT_EQ(at.valid, c.valid) << c.name;
    EXPECT_EQ(at.orientation_tracked, c.tracked) << c.name;
    EXPECT_EQ(at.position_tracked, c.tracked) << c.name;
    if (!c.valid) continue;
    EXPECT_NEAR(YawOf(at.pose.orientation), c.yaw_deg, 1e-3) << c.name;
    EXPECT_NEAR(at.pose.position.x, c.yaw_deg / 100.0, 1e-5) << c.name;
  }
}

TEST(TrackingHistory, EmptyKnowsNothing) {
  TrackingHistory history(Ahead, Ahead);
  EXPECT_FALSE(history.At(TrackingHistory::Body::Head, 5 * kMs, 150 * kMs).valid);
  EXPECT_FALSE(history.NewestTime().has_value());
}

TEST(TrackingHistory, KeepsTheLastSecondInOrder) {
  TrackingHistory history(Ahead, Ahead);
  // 2 s of samples at 1 kHz: more than the ring holds and more than a second.
  for (int i = 0; i < 2000; ++i) {
    HistorySample s;
    s.time_ns = int64_t{i} * kMs;
    s.head = Body(i * 0.01, true);
    EXPECT_TRUE(history.Add(s));
  }
  HistorySample stale;
  stale.time_ns = 1500 * kMs;
  stale.head = Body(-90, true);
  EXPECT_FALSE(history.Add(stale));  // not newer than the newest
  EXPECT_LE(history.Size(), TrackingHistory::kCapacity);
  EXPECT_EQ(*history.NewestTime(), 1999 * kMs);
  // Older than what is kept: the oldest kept sample, untracked.
  const int64_t oldest = (2000 - int64_t{TrackingHistory::kCapacity}) * kMs;
  const PoseAtTime before = history.At(TrackingHistory::Body::Head, 500 * kMs, 150 * kMs);
  EXPECT_TRUE(before.valid);
  EXPECT_FALSE(before.orientation_tracked);
  EXPECT_NEAR(YawOf(before.pose.orientation), double(oldest / kMs) * 0.01, 1e-3);
  const PoseAtTime inside = history.At(TrackingHistory::Body::Head, 1900 * kMs + 500'000, 150 * kMs);
  EXPECT_TRUE(inside.orientation_tracked);
  EXPECT_NEAR(YawOf(inside.pose.orientation), 19.005, 1e-3);
}

// The tracking side adds samples while application threads ask for poses;
// every answer is a pose the samples could give (TSan checks the rest).
TEST(TrackingHistoryThreads, OneWriterManyReaders) {
  TrackingHistory history(Ahead, Ahead);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 3000; ++i) {
      HistorySample s;
      s.time_ns = int64_t{i} * kMs;
      s.head = Body(0.01 * i, true);
      s.controllers[1] = Body(0.01 * i, i % 7 != 0);
      history.Add(s);
      if (i % 64 == 0) std::this_thread::yield();
    }
    done = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> answered{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      int i = 0;
      while (!done) {
        const auto newest = history.NewestTime();
        if (!newest) continue;
        const int64_t t = *newest - (r * 7 + i++ % 40) * kMs;
        const auto body = r == 0 ? TrackingHistory::Body::Head : TrackingHistory::Body::RightController;
        const PoseAtTime at = history.At(body, t, 150 * kMs);
        if (!at.valid) continue;
        const double yaw = YawOf(at.pose.orientation);
        EXPECT_GE(yaw, -1e-3);
        EXPECT_LE(yaw, 30.0 + 1e-3);
        ++answered;
      }
    });
  }
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_GT(answered.load(), 0);
}

// The locates of one frame's layers each open a scope for the frame's time
// inside the frame's own: a body answered in one is answered in all.
TEST(PoseTimeScope, AScopeForTheSameTimeSharesTheAnswersOfTheOneAroundIt) {
  const PoseAtTime head{{{0, 0, 0, 1}, {1, 2, 3}}, true, true, false};
  PoseTimeScope frame(1'000);
  {
    PoseTimeScope layer(1'000);
    EXPECT_EQ(PoseTimeScope::Current(), &layer);
    layer.NoteAnswer(TrackingHistory::Body::Head, head);
  }
  EXPECT_EQ(PoseTimeScope::Current(), &frame);
  ASSERT_TRUE(frame.HeadAnswer()) << "answered inside, for the same time";
  EXPECT_FLOAT_EQ(frame.HeadAnswer()->pose.position.y, 2.0f);
  EXPECT_FALSE(frame.Answer(TrackingHistory::Body::LeftController)) << "only the body answered";
  const PoseTimeScope other(2'000);
  EXPECT_FALSE(other.HeadAnswer()) << "another time is looked up again";
}

}  // namespace
}  // namespace tavrel::testing
