/*
 * Drives the runtime's OpenXR session through the shared frame-loop fixture and checks the result
 * each call returns. Each test creates an instance and a session, then pushes the session through
 * begin, frame, exit-request and end calls. After each step it reads the queued state-change
 * events with DrainStates. Streaming is observed through the fixture's bridge_ counters, which
 * record start and stop calls and can be set to fail a start. This lets the tests check when the
 * session tries the stream and how often it retries.
 */
#include "frame_test_fixture.h"

namespace tavrel::testing {
namespace {

using States = std::vector<XrSessionState>;

// Creating the instance without the graphics-requirements query makes session creation fail, so
// that query is a precondition for a Metal session.
TEST_F(FrameLoopTest, MetalBindingNeedsTheRequirementsCall) {
  CreateInstance(XR_MAKE_VERSION(1, 0, 0), /*query_requirements=*/false);
  EXPECT_EQ(CreateSession(), XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING);
}

TEST_F(FrameLoopTest, SessionCreationErrors) {
  CreateInstance();
  XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
  info.systemId = system_;
  EXPECT_EQ(Xr().CreateSession(instance_, &info, &session_), XR_ERROR_GRAPHICS_DEVICE_INVALID);  // no binding
  XrGraphicsBindingMetalKHR binding{XR_TYPE_GRAPHICS_BINDING_METAL_KHR};  // null queue
  info.next = &binding;
  EXPECT_EQ(Xr().CreateSession(instance_, &info, &session_), XR_ERROR_VALIDATION_FAILURE);
  // With a bad system id and the null-queue binding the result is SYSTEM_INVALID, not
  // VALIDATION_FAILURE, so the system check is made before the binding's queue is checked.
  info.systemId = 7;
  EXPECT_EQ(Xr().CreateSession(instance_, &info, &session_), XR_ERROR_SYSTEM_INVALID);
  // A null create info is refused outright rather than dereferenced.
  EXPECT_EQ(Xr().CreateSession(instance_, nullptr, &session_), XR_ERROR_VALIDATION_FAILURE);
  ASSERT_EQ(CreateSession(), XR_SUCCESS);
  XrSession second = XR_NULL_HANDLE;
  XrGraphicsBindingMetalKHR good{XR_TYPE_GRAPHICS_BINDING_METAL_KHR};
  good.commandQueue = queue_.get();
  info.next = &good;
  info.systemId = system_;
  // The binding and system id are both valid here, yet a second session is refused with
  // LIMIT_REACHED while the first still exists.
  EXPECT_EQ(Xr().CreateSession(instance_, &info, &second), XR_ERROR_LIMIT_REACHED);
}

TEST_F(FrameLoopTest, WalksEveryStateWithoutAHeadset) {
  SetStreamingBridgeFactory(nullptr);  // the no-streaming mode
  CreateInstance();
  ASSERT_EQ(CreateSession(), XR_SUCCESS);
  // Creation queues IDLE and READY together; nothing further happens until the application begins
  // the session.
  EXPECT_EQ(DrainStates(), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
  XrSwapchain left = MakeSwapchain(64, 48), right = MakeSwapchain(64, 48);
  BeginSession();
  EXPECT_TRUE(DrainStates().empty());  // begin itself changes nothing
  XrSpace space = MakeSpace(XR_REFERENCE_SPACE_TYPE_STAGE);
  // Each pass renders one full projection frame and expects exactly one step. The first frame
  // gives SYNCHRONIZED, the second VISIBLE and the third FOCUSED. The fourth gives nothing,
  // because FOCUSED is where the running session stays.
  const States expected_steps[] = {{XR_SESSION_STATE_SYNCHRONIZED}, {XR_SESSION_STATE_VISIBLE},
                                   {XR_SESSION_STATE_FOCUSED}, {}};
  for (const States& expected : expected_steps) {
    XrTime t = WaitAndBegin();
    XrView views[2];
    Locate(t, space, views);
    ASSERT_EQ(CycleImage(left), XR_SUCCESS);
    ASSERT_EQ(CycleImage(right), XR_SUCCESS);
    ASSERT_EQ(EndProjection(t, left, right, views), XR_SUCCESS);
    EXPECT_EQ(DrainStates(), expected);
  }
  // Ending is refused until the session has reached STOPPING.
  EXPECT_EQ(Xr().EndSession(session_), XR_ERROR_SESSION_NOT_STOPPING);
  // The exit request unwinds from FOCUSED back through VISIBLE and SYNCHRONIZED to STOPPING, all
  // queued before any further frame.
  ASSERT_EQ(Xr().RequestExitSession(session_), XR_SUCCESS);
  EXPECT_EQ(DrainStates(),
            (States{XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}));
  // STOPPING still runs the frame loop, without rendering, until the end.
  XrFrameState frame{XR_TYPE_FRAME_STATE};
  EXPECT_EQ(Xr().WaitFrame(session_, nullptr, &frame), XR_SUCCESS);
  EXPECT_EQ(frame.shouldRender, XR_FALSE);
  EXPECT_EQ(Xr().BeginFrame(session_, nullptr), XR_SUCCESS);
  // Ending from STOPPING queues IDLE then EXITING. From then on, frame calls and a second exit
  // request report the session as not running.
  ASSERT_EQ(Xr().EndSession(session_), XR_SUCCESS);
  EXPECT_EQ(DrainStates(), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
  EXPECT_EQ(Xr().WaitFrame(session_, nullptr, &frame), XR_ERROR_SESSION_NOT_RUNNING);
  EXPECT_EQ(Xr().RequestExitSession(session_), XR_ERROR_SESSION_NOT_RUNNING);
  // With the bridge factory set to null, no point of the walk started a stream.
  EXPECT_FALSE(SessionObject()->IsStreamingStarted());
}

TEST_F(FrameLoopTest, BeginSessionChecks) {
  CreateInstance();
  ASSERT_EQ(CreateSession(), XR_SUCCESS);
  // A null begin info is a validation failure, and the mono view configuration is refused; stereo
  // is what BeginSession accepts below.
  EXPECT_EQ(Xr().BeginSession(session_, nullptr), XR_ERROR_VALIDATION_FAILURE);
  XrSessionBeginInfo info{XR_TYPE_SESSION_BEGIN_INFO};
  info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO;
  EXPECT_EQ(Xr().BeginSession(session_, &info), XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  BeginSession();
  info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  // Beginning a session that is already running is refused.
  EXPECT_EQ(Xr().BeginSession(session_, &info), XR_ERROR_SESSION_RUNNING);
}

TEST_F(FrameLoopTest, DestroyingTheSessionDiscardsItsQueuedEvents) {
  CreateInstance();
  ASSERT_EQ(CreateSession(), XR_SUCCESS);
  ASSERT_EQ(Xr().DestroySession(session_), XR_SUCCESS);
  // Destroying the session dropped the IDLE and READY events its creation had queued, so draining
  // finds none.
  EXPECT_TRUE(DrainStates().empty());
  // The handle is gone after the first destroy, so a second destroy reports it invalid.
  EXPECT_EQ(Xr().DestroySession(session_), XR_ERROR_HANDLE_INVALID);
  EXPECT_EQ(CreateSession(), XR_SUCCESS);  // a new one may follow
}

TEST_F(FrameLoopTest, FrameCallOrder) {
  CreateInstance();
  ASSERT_EQ(CreateSession(), XR_SUCCESS);
  XrFrameState frame{XR_TYPE_FRAME_STATE};
  // Frame calls before BeginSession are refused as not running.
  EXPECT_EQ(Xr().WaitFrame(session_, nullptr, &frame), XR_ERROR_SESSION_NOT_RUNNING);
  BeginSession();
  // A null frame-state pointer and a frame state with the wrong structure type are both validation
  // failures.
  EXPECT_EQ(Xr().WaitFrame(session_, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
  XrFrameState mistyped{XR_TYPE_VIEW_STATE};
  EXPECT_EQ(Xr().WaitFrame(session_, nullptr, &mistyped), XR_ERROR_VALIDATION_FAILURE);
  // BeginFrame needs a completed WaitFrame to pair with; here there is none.
  EXPECT_EQ(Xr().BeginFrame(session_, nullptr), XR_ERROR_CALL_ORDER_INVALID);

  // One wait, two begins: the second has no wait to pair with.
  ASSERT_EQ(Xr().WaitFrame(session_, nullptr, &frame), XR_SUCCESS);
  // 11,111,111 ns matches one period at 90 Hz (1e9 / 90, truncated).
  EXPECT_EQ(frame.predictedDisplayPeriod, 11'111'111);
  EXPECT_EQ(frame.shouldRender, XR_TRUE);
  EXPECT_EQ(Xr().BeginFrame(session_, nullptr), XR_SUCCESS);
  EXPECT_EQ(Xr().BeginFrame(session_, nullptr), XR_ERROR_CALL_ORDER_INVALID);
  // Two waits: the second begin while the frame is open is discarded.
  XrFrameState second{XR_TYPE_FRAME_STATE};
  ASSERT_EQ(Xr().WaitFrame(session_, nullptr, &second), XR_SUCCESS);
  ASSERT_EQ(Xr().WaitFrame(session_, nullptr, &second), XR_SUCCESS);
  // The frame begun earlier was never ended. This begin, which has a wait to pair with, returns
  // XR_FRAME_DISCARDED rather than an error: the open frame is dropped and a new one begins.
  EXPECT_EQ(Xr().BeginFrame(session_, nullptr), XR_FRAME_DISCARDED);
  // Each wait predicts a later display time than the one before.
  EXPECT_GT(second.predictedDisplayTime, frame.predictedDisplayTime);

  XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
  end.displayTime = second.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  ASSERT_EQ(Xr().EndFrame(session_, &end), XR_SUCCESS);  // zero layers: fine, state advances
  // The first ended frame moves the session from READY to SYNCHRONIZED, even though it carries no
  // layers.
  EXPECT_EQ(DrainStates().back(), XR_SESSION_STATE_SYNCHRONIZED);
  // The frame was closed by the previous EndFrame, so ending again has no begun frame to close.
  EXPECT_EQ(Xr().EndFrame(session_, &end), XR_ERROR_CALL_ORDER_INVALID);
}

TEST_F(FrameLoopTest, StreamingStartsWithThePerEyeWidthAndWaitsForAHeadset) {
  struct Case {
    uint32_t width, height, per_eye;
  };
  // A width of 4352 halves to 2176 per eye, while a width of 2176 is kept as it is.
  for (Case c : {Case{4352, 2048, 2176}, Case{2176, 2048, 2176}}) {
    EXPECT_EQ(Session::PerEyeWidth(c.width, c.height), c.per_eye);
  }
  CreateInstance();
  ASSERT_EQ(CreateSession(), XR_SUCCESS);
  MakeSwapchain(4352, 2048);
  // Making a swapchain before the session runs does not start streaming.
  EXPECT_EQ(bridge_->starts, 0);  // not running yet
  BeginSession();
  // BeginSession starts the stream once, with the per-eye width of the existing 4352-wide
  // swapchain and its full height.
  EXPECT_EQ(bridge_->starts, 1);
  EXPECT_EQ(bridge_->started_width, 2176u);
  EXPECT_EQ(bridge_->started_height, 2048u);
  EXPECT_TRUE(SessionObject()->IsStreamingStarted());
  ASSERT_EQ(Xr().RequestExitSession(session_), XR_SUCCESS);
  ASSERT_EQ(Xr().EndSession(session_), XR_SUCCESS);
  // EndSession stops the stream exactly once.
  EXPECT_EQ(bridge_->stops, 1);
  EXPECT_FALSE(SessionObject()->IsStreamingStarted());
}

TEST_F(FrameLoopTest, AFailedStreamingStartLeavesTheSessionRunning) {
  // With start_ok false, every start the bridge receives fails.
  bridge_->start_ok = false;
  CreateInstance();
  ASSERT_EQ(CreateSession(), XR_SUCCESS);
  BeginSession();
  MakeSwapchain(64, 64);
  // Once the swapchain exists, one start has been tried, and it failed.
  EXPECT_EQ(bridge_->starts, 1);
  EXPECT_FALSE(SessionObject()->IsStreamingStarted());
  XrTime t = WaitAndBegin();
  XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
  end.displayTime = t;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  // A zero-layer frame still ends successfully without a stream.
  EXPECT_EQ(Xr().EndFrame(session_, &end), XR_SUCCESS);
}

TEST_F(FrameLoopTest, AStartThatKeepsFailingIsTriedOnceASecondNotOnEveryFrame) {
  using namespace std::chrono_literals;
  bridge_->start_ok = false;
  CreateInstance();
  ASSERT_EQ(CreateSession(), XR_SUCCESS);
  const XrSwapchain left = MakeSwapchain(64, 64), right = MakeSwapchain(64, 64);
  BeginSession();
  EXPECT_EQ(bridge_->starts, 1);
  const XrSpace space = MakeSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
  // Projection frames: each would start the stream if it were not running.
  const auto frames_for = [&](std::chrono::milliseconds span) {
    // The loop runs for wall-clock time, not a frame count, so the once-a-second retry is measured
    // directly, whatever pace WaitFrame sets.
    const auto end_at = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end_at) {
      const XrTime t = WaitAndBegin();
      XrView views[2];
      Locate(t, space, views);
      ASSERT_EQ(CycleImage(left), XR_SUCCESS);
      ASSERT_EQ(CycleImage(right), XR_SUCCESS);
      ASSERT_EQ(EndProjection(t, left, right, views), XR_SUCCESS);
    }
  };
  // Seven hundred milliseconds after the first failed try, no retry has happened.
  frames_for(700ms);
  EXPECT_EQ(bridge_->starts, 1) << "no new try within a second of the last";
  // By about 1.5 s after the first try, exactly one retry has happened.
  frames_for(800ms);
  EXPECT_EQ(bridge_->starts, 2) << "one try a second later";
  // Once the port is free, the next try starts the stream.
  bridge_->start_ok = true;
  // The next retry is due about a second after the second try. Within the 1,100 ms window it
  // succeeds, giving three starts in all.
  frames_for(1100ms);
  EXPECT_EQ(bridge_->starts, 3);
  EXPECT_TRUE(SessionObject()->IsStreamingStarted());
}

}  // namespace
}  // namespace tavrel::testing
