// Poses for the time the application asks about, behind the Khronos loader.
// A headset on loopback plays headset-sim's scripted yaw, with the right
// controller sliding along x at a steady speed; the application locates its
// views and the controller at display times of its choosing. And
// predictedDisplayTime: now plus the runtime's estimate of the display
// latency, or now with the user's fixed horizon.
//
// XrTime is mapped onto the steady clock through the session state events:
// each carries the XrTime of the xrEndFrame call that queued it.
#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <thread>
#include <vector>

#include "loader_session_fixture.h"
#include "loopback_headset.h"
#include "motion_script.h"
#include "protocol/tracking_packet.h"
#include "protocol/wire_constants.h"

namespace {

using namespace std::chrono_literals;
namespace protocol = tavsrv::protocol;

constexpr double kPi = 3.14159265358979323846;
constexpr float kSlideMetresPerSecond = 0.5f;  // the right controller's speed along x

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double YawDegrees(const XrQuaternionf& q) { return 2.0 * std::atan2(q.y, q.w) * 180.0 / kPi; }

// The test's headset: sends the script's head and the sliding controller at
// 200 Hz from a thread of its own, stamped on the steady clock.
class ScriptedHeadset {
 public:
  ScriptedHeadset() = default;
  ~ScriptedHeadset() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ScriptedHeadset(const ScriptedHeadset&) = delete;
  ScriptedHeadset& operator=(const ScriptedHeadset&) = delete;

  bool Connect() { return link_.Connect(); }

  void Start() {
    origin_ns_ = SteadyNs();
    thread_ = std::thread([this] {
      while (!stop_) {
        SendSample(SteadyNs());
        std::this_thread::sleep_for(5ms);
      }
    });
  }

  // The script's time at a steady-clock moment.
  double ScriptSeconds(int64_t steady_ns) const { return double(steady_ns - origin_ns_) / 1e9; }
  const headset_sim::MotionScript& Motion() const { return motion_; }

 private:
  void SendSample(int64_t now) {
    const double t = ScriptSeconds(now);
    const headset_sim::HeadSample head = motion_.at(t);
    protocol::TrackingPacket packet;
    packet.timestamp_ns = now;
    for (int i = 0; i < 3; ++i) {
      packet.head_position[i] = head.position[i];
      packet.angular_velocity[i] = head.angular_velocity[i];
      packet.linear_velocity[i] = head.linear_velocity[i];
    }
    for (int i = 0; i < 4; ++i) packet.head_orientation[i] = head.orientation[i];
    for (float* fov : {packet.left_fov, packet.right_fov}) fov[0] = fov[1] = fov[2] = fov[3] = 1.0f;
    packet.ipd_m = 0.063f;
    auto& right = packet.controllers[1];
    right.position[0] = static_cast<float>(kSlideMetresPerSecond * t);
    right.position[1] = 1.2f;
    right.position[2] = -0.3f;
    right.orientation[3] = 1.0f;
    right.extra[0] = kSlideMetresPerSecond;  // linear velocity x
    right.flags = 0x7;                       // connected, tracked, position fresh
    link_.Send(protocol::kTrackingPort, &packet, sizeof(packet));
  }
  tavrel::testing::LoopbackHeadset link_;
  const headset_sim::MotionScript motion_{headset_sim::Motion::Yaw, 30.0f, 4.0f};
  int64_t origin_ns_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class LoaderPoseTimeTest : public tavrel::testing::LoaderSessionTest {
 protected:
  void SetUp() override {
    ::unsetenv("KEST_PREDICT_MS");
    ::setenv("KEST_CLIENT_LATENCY_MS", "60", 1);
  }
  void TearDown() override {
    headset_.reset();
    tavrel::testing::LoaderSessionTest::TearDown();
    ::unsetenv("KEST_PREDICT_MS");
    ::unsetenv("KEST_CLIENT_LATENCY_MS");
  }

  // Begins the session and runs frames until FOCUSED, narrowing down the
  // steady-clock moment XrTime 0 stands for with every state event.
  void FocusAndFindOrigin() {
    BeginSession();
    (void)PollStates();
    origin_low_ = std::numeric_limits<int64_t>::min();
    origin_high_ = std::numeric_limits<int64_t>::max();
    bool focused = false;
    for (int i = 0; i < 8 && !focused; ++i) {
      XrFrameState frame{XR_TYPE_FRAME_STATE};
      ASSERT_EQ(xrWaitFrame(session_, nullptr, &frame), XR_SUCCESS);
      ASSERT_EQ(xrBeginFrame(session_, nullptr), XR_SUCCESS);
      XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
      end.displayTime = frame.predictedDisplayTime;
      end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
      const int64_t before = SteadyNs();
      ASSERT_EQ(xrEndFrame(session_, &end), XR_SUCCESS);
      const int64_t after = SteadyNs();
      XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
      while (xrPollEvent(instance_, &event) == XR_SUCCESS) {
        if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
          const auto* changed = reinterpret_cast<XrEventDataSessionStateChanged*>(&event);
          origin_low_ = std::max(origin_low_, before - changed->time);
          origin_high_ = std::min(origin_high_, after - changed->time);
          focused = focused || changed->state == XR_SESSION_STATE_FOCUSED;
        }
        event = XrEventDataBuffer{XR_TYPE_EVENT_DATA_BUFFER};
      }
    }
    ASSERT_TRUE(focused);
    ASSERT_LE(origin_low_, origin_high_) << "state events outside xrEndFrame";
    ASSERT_LT(origin_high_ - origin_low_, 5'000'000) << "xrEndFrame too slow to place XrTime";
  }
  int64_t SteadyOf(XrTime time) const { return time + (origin_low_ + origin_high_) / 2; }

  // A headset streaming its script, with the session focused and the
  // history filled for a while.
  void StartHeadset() {
    headset_ = std::make_unique<ScriptedHeadset>();
    ASSERT_TRUE(headset_->Connect()) << "the stream never answered";
    headset_->Start();
    for (int i = 0; i < 40; ++i) RunFrame();
  }

  XrView LeftViewAt(XrTime time, XrSpace space, XrViewStateFlags* flags) {
    XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
    info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    info.displayTime = time;
    info.space = space;
    XrViewState state{XR_TYPE_VIEW_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    uint32_t count = 0;
    EXPECT_EQ(xrLocateViews(session_, &info, &state, 2, &count, views), XR_SUCCESS);
    *flags = state.viewStateFlags;
    return views[0];
  }

  std::unique_ptr<ScriptedHeadset> headset_;
  int64_t origin_low_ = 0, origin_high_ = 0;
};

TEST_F(LoaderPoseTimeTest, ViewsFiftyMillisecondsApartTurnAsTheHeadDidThen) {
  Start({});
  MakeSwapchain(128, 128);  // before the begin: the stream starts with the session
  const XrSpace stage = Stage();
  ASSERT_NO_FATAL_FAILURE(FocusAndFindOrigin());
  ASSERT_NO_FATAL_FAILURE(StartHeadset());
  // Mid-swing the script turns more than a degree in 50 ms: compare there.
  int compared = 0;
  for (int i = 0; i < 600 && compared < 5; ++i) {
    const XrTime display = RunFrame().predictedDisplayTime;
    const XrTime first = display - 150'000'000, second = first + 50'000'000;
    const double t = headset_->ScriptSeconds(SteadyOf(first));
    const auto yaw = [&](double at) {
      const auto q = headset_->Motion().at(at).orientation;
      return YawDegrees(XrQuaternionf{q.x, q.y, q.z, q.w});
    };
    const double expected = yaw(t + 0.05) - yaw(t);
    if (t < 0.2 || std::fabs(expected) < 1.0) continue;
    XrViewStateFlags flags_first = 0, flags_second = 0;
    const double turned = YawDegrees(LeftViewAt(second, stage, &flags_second).pose.orientation) -
                          YawDegrees(LeftViewAt(first, stage, &flags_first).pose.orientation);
    EXPECT_NEAR(turned, expected, 0.1 * std::fabs(expected)) << "at script time " << t;
    EXPECT_TRUE(flags_first & XR_VIEW_STATE_ORIENTATION_TRACKED_BIT);
    EXPECT_TRUE(flags_second & XR_VIEW_STATE_ORIENTATION_TRACKED_BIT);
    ++compared;
  }
  EXPECT_EQ(compared, 5) << "the script never swung fast enough to compare";
}

TEST_F(LoaderPoseTimeTest, AControllerAtAPastTimeIsWhereItWasThen) {
  Start({});
  const XrPath right = Path("/user/hand/right");
  const XrActionSet set = ActionSet("play");
  const XrAction grip = Action(set, "grip", XR_ACTION_TYPE_POSE_INPUT, {right});
  ASSERT_EQ(Suggest("/interaction_profiles/oculus/touch_controller", {{grip, "/user/hand/right/input/grip/pose"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  MakeSwapchain(128, 128);  // before the begin: the stream starts with the session
  const XrSpace stage = Stage();
  const XrSpace grip_space = ActionSpace(grip, right);
  ASSERT_NO_FATAL_FAILURE(FocusAndFindOrigin());
  ASSERT_NO_FATAL_FAILURE(StartHeadset());
  // The bracket on XrTime and a millisecond of receipt, at the slide's speed.
  const double tolerance =
      kSlideMetresPerSecond * (double(origin_high_ - origin_low_) / 2e9 + 0.001) + 1e-4;
  const struct {
    const char* name;
    int64_t before_display_ns;
  } cases[] = {{"300 ms ago", 300'000'000 + 60'000'000}, {"100 ms ago", 100'000'000 + 60'000'000},
               {"at the display time", 0}};
  for (const auto& c : cases) {
    const XrTime display = RunFrame().predictedDisplayTime;
    ASSERT_EQ(Sync({set}), XR_SUCCESS);
    const XrTime asked = display - c.before_display_ns;
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    ASSERT_EQ(xrLocateSpace(grip_space, stage, asked, &location), XR_SUCCESS);
    const double expected_x = kSlideMetresPerSecond * headset_->ScriptSeconds(SteadyOf(asked));
    EXPECT_NEAR(location.pose.position.x, expected_x, tolerance) << c.name;
    EXPECT_TRUE(location.locationFlags & XR_SPACE_LOCATION_POSITION_TRACKED_BIT) << c.name;
    EXPECT_TRUE(location.locationFlags & XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT) << c.name;
  }
}

TEST_F(LoaderPoseTimeTest, PredictedDisplayTimeIsNowPlusTheEstimateOrNowWithAFixedHorizon) {
  const struct {
    const char* name;
    const char* predict_ms;  // nullptr: unset
    double expected_ms;      // from xrWaitFrame's return to the predicted display time
  } cases[] = {
      // No frame is streamed: the measured part is 0, the headset's share 60 ms.
      {"measured horizon", nullptr, 60.0},
      {"the user's fixed horizon", "30", 0.0},
  };
  for (const auto& c : cases) {
    if (c.predict_ms != nullptr) ::setenv("KEST_PREDICT_MS", c.predict_ms, 1);
    Start({});
    ASSERT_NO_FATAL_FAILURE(FocusAndFindOrigin());
    XrTime previous = 0;
    for (int i = 0; i < 10; ++i) {
      const int64_t before = SteadyNs();
      XrFrameState frame{XR_TYPE_FRAME_STATE};
      ASSERT_EQ(xrWaitFrame(session_, nullptr, &frame), XR_SUCCESS);
      const int64_t after = SteadyNs();
      ASSERT_EQ(xrBeginFrame(session_, nullptr), XR_SUCCESS);
      XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
      end.displayTime = frame.predictedDisplayTime;
      end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
      ASSERT_EQ(xrEndFrame(session_, &end), XR_SUCCESS);
      EXPECT_GT(frame.predictedDisplayTime, previous) << c.name;
      previous = frame.predictedDisplayTime;
      // The runtime's now lies between before and after, XrTime 0 within the bracket.
      const double low_ms = double(frame.predictedDisplayTime + origin_low_ - after) / 1e6;
      const double high_ms = double(frame.predictedDisplayTime + origin_high_ - before) / 1e6;
      EXPECT_GE(c.expected_ms, low_ms - 0.01) << c.name << " frame " << i;
      EXPECT_LE(c.expected_ms, high_ms + 0.01) << c.name << " frame " << i;
    }
    Stop();
    ::unsetenv("KEST_PREDICT_MS");
  }
}

}  // namespace
