// xrWaitFrame paces the application to an encoder that falls behind the
// stream's rate, through a session whose streaming bridge reports the
// encoder's time per frame.
#include <chrono>

#include "frame_test_fixture.h"
#include "../log_capture.h"
#include "frame/stream_pace_counters.h"

namespace tavrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kPanel = 11'111'111;  // the 90 Hz panel and stream

class EncoderPacingTest : public FrameLoopTest {
 protected:
  struct Frame {
    XrTime display_time;
    XrDuration period;
  };

  void SetUp() override {
    FrameLoopTest::SetUp();
    CreateInstance();
    ASSERT_EQ(CreateSession(), XR_SUCCESS);
    MakeSwapchain(64, 64);
    BeginSession();
    ASSERT_TRUE(SessionObject()->IsStreamingStarted());
  }

  Frame OneFrame() {
    XrFrameState state{XR_TYPE_FRAME_STATE};
    EXPECT_EQ(Xr().WaitFrame(session_, nullptr, &state), XR_SUCCESS);
    EXPECT_EQ(Xr().BeginFrame(session_, nullptr), XR_SUCCESS);
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    EXPECT_EQ(Xr().EndFrame(session_, &end), XR_SUCCESS);
    return {state.predictedDisplayTime, state.predictedDisplayPeriod};
  }

  // Frames until one reports `period`, at most `patience` long; the frames run.
  std::vector<Frame> FramesUntilPeriod(XrDuration period, std::chrono::milliseconds patience) {
    std::vector<Frame> frames;
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      frames.push_back(OneFrame());
      if (frames.back().period == period) break;
    }
    return frames;
  }
};

TEST_F(EncoderPacingTest, FollowsAnEncoderThatFallsBehindAndCatchesUp) {
  LogCapture capture;
  // 5 ms a frame keeps up with 90 fps: a second and a half at the panel rate.
  bridge_->encoder_period_ns = 5'000'000;
  std::vector<Frame> frames = FramesUntilPeriod(-1, 1500ms);
  for (const Frame& f : frames) EXPECT_EQ(f.period, kPanel);
  EXPECT_EQ(ProcessStreamPaceCounters().pace_multiple.load(), 1);

  // 40 ms a frame: after about a second, four panel periods.
  bridge_->encoder_period_ns = 40'000'000;
  const auto slowed = std::chrono::steady_clock::now();
  frames = FramesUntilPeriod(4 * kPanel, 4000ms);
  ASSERT_EQ(frames.back().period, 4 * kPanel) << "the pace never followed the encoder";
  EXPECT_GE(std::chrono::steady_clock::now() - slowed, 900ms) << "changed before the encoder was slow for a second";
  EXPECT_EQ(ProcessStreamPaceCounters().pace_multiple.load(), 4);
  // The display times say the same as the period.
  const Frame a = OneFrame(), b = OneFrame();
  EXPECT_EQ(b.period, 4 * kPanel);
  EXPECT_GE(b.display_time - a.display_time, 4 * kPanel - 2'000'000);

  // Fast again: back to the panel rate.
  bridge_->encoder_period_ns = 5'000'000;
  frames = FramesUntilPeriod(kPanel, 4000ms);
  ASSERT_EQ(frames.back().period, kPanel) << "the pace never returned";
  EXPECT_EQ(ProcessStreamPaceCounters().pace_multiple.load(), 1);

  // Each change was logged once.
  EXPECT_EQ(capture.Matching("kest-encoder-pace: encoder sustains 25.0 fps, below the stream's 90 fps — xrWaitFrame "
                             "paces at 4 panel periods (22.5 fps, was normal)")
                .size(),
            1u);
  EXPECT_EQ(capture.Matching("kest-encoder-pace: encoder keeps up with the stream's 90 fps again").size(), 1u);
  EXPECT_EQ(capture.Matching("kest-encoder-pace").size(), 2u);
}

}  // namespace
}  // namespace tavrel::testing
