// A headset whose controller orientation arrives as no rotation, seen by an
// application behind the Khronos loader: the runtime's stream takes the
// test's headset as its peer, and whatever the orientation, a controller
// pose the application gets flagged valid is a unit rotation, and a quad
// layer placed at it is accepted by xrEndFrame.
#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <chrono>
#include <cmath>
#include <span>
#include <thread>
#include <vector>

#include "loader_session_fixture.h"
#include "loopback_headset.h"
#include "protocol/tracking_packet.h"
#include "protocol/wire_constants.h"

namespace {

using namespace std::chrono_literals;
namespace protocol = tavsrv::protocol;

// The test's headset, sending the controller's orientation as given.
class Headset {
 public:
  bool Connect() { return link_.Connect(); }
  void SendTracking(const float (&orientation)[4]) {
    protocol::TrackingPacket packet;
    packet.timestamp_ns = ++timestamp_;
    packet.head_position[1] = 1.6f;
    for (float* fov : {packet.left_fov, packet.right_fov}) fov[0] = fov[1] = fov[2] = fov[3] = 1.0f;
    packet.ipd_m = 0.063f;
    auto& right = packet.controllers[1];
    right.position[0] = 0.2f;
    right.position[1] = 1.2f;
    right.position[2] = -0.3f;
    for (int i = 0; i < 4; ++i) right.orientation[i] = orientation[i];
    right.flags = 0x7;  // connected, tracked, position fresh
    link_.Send(protocol::kTrackingPort, &packet, sizeof(packet));
  }

 private:
  tavrel::testing::LoopbackHeadset link_;
  int64_t timestamp_ = 0;
};

float Dot(const XrQuaternionf& a, const XrQuaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
float Length(const XrQuaternionf& q) { return std::sqrt(Dot(q, q)); }

class LoaderControllerOrientationTest : public tavrel::testing::LoaderSessionTest {
 protected:
  // One frame that locates the grip and submits a quad layer at its pose
  // (the identity while it is not valid); the grip's location.
  XrSpaceLocation FrameWithQuadAtGrip() {
    XrFrameState frame{XR_TYPE_FRAME_STATE};
    EXPECT_EQ(xrWaitFrame(session_, nullptr, &frame), XR_SUCCESS);
    EXPECT_EQ(xrBeginFrame(session_, nullptr), XR_SUCCESS);
    EXPECT_EQ(Sync({set_}), XR_SUCCESS);
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    EXPECT_EQ(xrLocateSpace(grip_space_, stage_, frame.predictedDisplayTime, &location), XR_SUCCESS);
    CycleImage(swapchain_);
    XrCompositionLayerQuad quad{XR_TYPE_COMPOSITION_LAYER_QUAD};
    quad.space = stage_;
    quad.pose = {{0, 0, 0, 1}, {0, 1, -1}};
    if (location.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT) quad.pose.orientation = location.pose.orientation;
    if (location.locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT) quad.pose.position = location.pose.position;
    quad.subImage.swapchain = swapchain_;
    quad.subImage.imageRect = {{0, 0}, {128, 128}};
    quad.size = {0.2f, 0.2f};
    EXPECT_EQ(EndFrameWith(frame.predictedDisplayTime, reinterpret_cast<XrCompositionLayerBaseHeader*>(&quad)),
              XR_SUCCESS)
        << "a layer at the controller's pose";
    return location;
  }

  XrActionSet set_ = XR_NULL_HANDLE;
  XrSpace grip_space_ = XR_NULL_HANDLE, stage_ = XR_NULL_HANDLE;
  XrSwapchain swapchain_ = XR_NULL_HANDLE;
};

TEST_F(LoaderControllerOrientationTest, ATrackedControllerIsValidOnlyWithAUnitOrientation) {
  Start({});
  const XrPath right = Path("/user/hand/right");
  set_ = ActionSet("play");
  const XrAction grip = Action(set_, "grip", XR_ACTION_TYPE_POSE_INPUT, {right});
  ASSERT_EQ(Suggest("/interaction_profiles/oculus/touch_controller", {{grip, "/user/hand/right/input/grip/pose"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set_}), XR_SUCCESS);
  // A swapchain before the begin: the stream starts with the session.
  swapchain_ = MakeSwapchain(128, 128);
  stage_ = Stage();
  grip_space_ = ActionSpace(grip, right);
  ASSERT_NE(grip_space_, XR_NULL_HANDLE);
  ASSERT_NO_FATAL_FAILURE(Focus());
  Headset headset;
  ASSERT_TRUE(headset.Connect()) << "the stream never answered";

  // A quarter turn about y: a rotation no fallback would make up.
  const float unit[4] = {0, 0.70710678f, 0, 0.70710678f};
  XrSpaceLocation upright{XR_TYPE_SPACE_LOCATION};
  for (int i = 0; i < 200 && !(upright.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT); ++i) {
    headset.SendTracking(unit);
    std::this_thread::sleep_for(5ms);
    upright = FrameWithQuadAtGrip();
  }
  ASSERT_TRUE(upright.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT) << "the controller never became valid";
  // The runtime smooths the controller towards what arrives: let it settle.
  for (int i = 0; i < 60; ++i) {
    headset.SendTracking(unit);
    std::this_thread::sleep_for(5ms);
    upright = FrameWithQuadAtGrip();
  }

  const struct {
    const char* name;
    float sent[4];
    bool reaches;  // made unit length and used, rather than dropped whole
  } cases[] = {
      {"all zero", {0, 0, 0, 0}, false},
      {"length 2", {2, 0, 0, 0}, true},
      {"length 1e-30", {0, 0, 0, 1e-30f}, false},
  };
  for (const auto& c : cases) {
    bool reached = false;
    XrQuaternionf last{};
    for (int i = 0; i < 40; ++i) {
      headset.SendTracking(c.sent);
      std::this_thread::sleep_for(5ms);
      const XrSpaceLocation location = FrameWithQuadAtGrip();
      if (!(location.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT)) continue;
      const XrQuaternionf q = location.pose.orientation;
      last = q;
      ASSERT_NEAR(Length(q), 1.0f, 1e-3f) << c.name << ": (" << q.x << ", " << q.y << ", " << q.z << ", " << q.w
                                          << ") flagged valid";
      // (1, 0, 0, 0) is orthogonal to the quarter turn, whatever grip offset
      // the runtime applies on either side; the runtime's smoothing gets most
      // of the way there within the frames given. A dropped sample leaves
      // the controller where it was.
      const float kept = std::fabs(Dot(q, upright.pose.orientation));
      reached = reached || kept < 0.5f;
      if (!c.reaches) {
        EXPECT_GT(kept, 0.99f) << c.name << ": the controller turned to a rotation never sent";
      }
    }
    EXPECT_EQ(reached, c.reaches) << c.name << ": last (" << last.x << ", " << last.y << ", " << last.z << ", "
                                  << last.w << ") against upright (" << upright.pose.orientation.x << ", "
                                  << upright.pose.orientation.y << ", " << upright.pose.orientation.z << ", "
                                  << upright.pose.orientation.w << ")";
    // Back to the quarter turn, settled, for the next case.
    float settled = 0.0f;
    for (int i = 0; i < 200 && settled < 0.9999f; ++i) {
      headset.SendTracking(unit);
      std::this_thread::sleep_for(5ms);
      settled = std::fabs(Dot(FrameWithQuadAtGrip().pose.orientation, upright.pose.orientation));
    }
    ASSERT_GE(settled, 0.9999f) << c.name << ": the controller never came back";
  }
}

}  // namespace
