// Leaving a session through the Khronos loader: xrRequestExitSession walks
// the session down through every state between the current one and
// STOPPING, and the frame loop keeps working until xrEndSession.
#include <gtest/gtest.h>

#include <vector>

#include "loader_session_fixture.h"

namespace tavrel::testing {
namespace {

using States = std::vector<XrSessionState>;

struct ExitCase {
  int frames_before;  // frames submitted after xrBeginSession
  XrSessionState reached;
  States walk_down;  // what xrRequestExitSession queues
};

class LoaderSessionExitTest : public LoaderSessionTest {};

TEST_F(LoaderSessionExitTest, ExitWalksThroughEveryStateAndFramesRunUntilTheEnd) {
  const ExitCase cases[] = {
      {0, XR_SESSION_STATE_READY, {XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}},
      {1, XR_SESSION_STATE_SYNCHRONIZED, {XR_SESSION_STATE_STOPPING}},
      {2, XR_SESSION_STATE_VISIBLE, {XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}},
      {3, XR_SESSION_STATE_FOCUSED,
       {XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.frames_before);
    Start({});
    EXPECT_EQ(PollStates(), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    BeginSession();
    XrSessionState state = XR_SESSION_STATE_READY;
    for (int i = 0; i < c.frames_before; ++i) {
      EXPECT_EQ(RunFrame().shouldRender, XR_TRUE) << i;
      for (XrSessionState s : PollStates()) state = s;
    }
    ASSERT_EQ(state, c.reached);

    // The request arrives in the middle of a frame.
    XrFrameState frame{XR_TYPE_FRAME_STATE};
    ASSERT_EQ(xrWaitFrame(session_, nullptr, &frame), XR_SUCCESS);
    ASSERT_EQ(xrBeginFrame(session_, nullptr), XR_SUCCESS);
    ASSERT_EQ(xrRequestExitSession(session_), XR_SUCCESS);
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = frame.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    EXPECT_EQ(xrEndFrame(session_, &end), XR_SUCCESS);
    EXPECT_EQ(PollStates(), c.walk_down);

    // STOPPING: the loop still runs, rendering nothing, until the app ends it.
    for (int i = 0; i < 2; ++i) {
      XrFrameState stopping = RunFrame();
      EXPECT_EQ(stopping.shouldRender, XR_FALSE);
    }
    EXPECT_TRUE(PollStates().empty());
    ASSERT_EQ(xrEndSession(session_), XR_SUCCESS);
    EXPECT_EQ(PollStates(), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
    EXPECT_EQ(xrWaitFrame(session_, nullptr, &frame), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(xrBeginFrame(session_, nullptr), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(xrEndFrame(session_, &end), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(xrRequestExitSession(session_), XR_ERROR_SESSION_NOT_RUNNING);
    Stop();
  }
}

}  // namespace
}  // namespace tavrel::testing
