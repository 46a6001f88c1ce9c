/*
 * Checks where the runtime places views and reference spaces, and how streamed data reaches the
 * session. It covers default eye poses and field of view when no headset streams, views expressed
 * in a rotated and shifted base space, and the reference space types offered for each API version.
 * Streamed tests set the fixture bridge's connection flag and tracking sample, then call
 * CheckStreamingConnection so that the next frame reads them. Further tests cover the runtime
 * status, a configuration-file edit made during streaming, and the jitter offset that the
 * projection jitter settings give for each frame counter.
 */
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "config/config.h"
#include "config/runtime_status.h"
#include "frame_test_fixture.h"
#include "input/projection_jitter.h"

namespace tavrel::testing {
namespace {

class ViewsSpacesTest : public FrameLoopTest {
 protected:
  // Start creates the instance for the given API version, then creates and begins the session, so
  // tests can locate views at once.
  void Start(XrVersion api = XR_MAKE_VERSION(1, 0, 0)) {
    CreateInstance(api);
    ASSERT_EQ(CreateSession(), XR_SUCCESS);
    BeginSession();
  }
};

TEST_F(ViewsSpacesTest, DefaultViewsWithoutAHeadset) {
  Start();
  XrSpace stage = MakeSpace(XR_REFERENCE_SPACE_TYPE_STAGE);
  XrTime t = WaitAndBegin();
  XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
  info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  info.displayTime = t;
  info.space = stage;
  XrViewState state{XR_TYPE_VIEW_STATE};
  uint32_t count = 0;
  ASSERT_EQ(Xr().LocateViews(session_, &info, &state, 0, &count, nullptr), XR_SUCCESS);
  // The count-only query reports two views for stereo.
  EXPECT_EQ(count, 2u);
  // 0xF is all four OpenXR view-state bits: orientation and position, each valid and tracked. They
  // are set even without a headset.
  EXPECT_EQ(state.viewStateFlags, 0xFu);
  XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
  // A capacity of 1 cannot hold two views.
  EXPECT_EQ(Xr().LocateViews(session_, &info, &state, 1, &count, views), XR_ERROR_SIZE_INSUFFICIENT);
  ASSERT_EQ(Xr().LocateViews(session_, &info, &state, 2, &count, views), XR_SUCCESS);
  // The default eyes sit 0.0315 m either side of x = 0, 0.063 m apart, at an eye height of 1.6 m.
  EXPECT_NEAR(views[0].pose.position.x, -0.0315f, 1e-5f);
  EXPECT_NEAR(views[1].pose.position.x, 0.0315f, 1e-5f);
  EXPECT_NEAR(views[0].pose.position.y, 1.6f, 1e-5f);
  // fov_degrees 100 from the runtime's file defaults: h = 50 deg, w = atan(tan(h) x 1.0625).
  float h = 50.0f * std::numbers::pi_v<float> / 180.0f;
  EXPECT_NEAR(views[0].fov.angleUp, h, 1e-5f);
  EXPECT_NEAR(views[0].fov.angleDown, -h, 1e-5f);
  EXPECT_NEAR(views[0].fov.angleRight, std::atan(std::tan(h) * 1.0625f), 1e-5f);
  // Both eyes share the same left angle, so the default field of view is not mirrored per eye.
  EXPECT_FLOAT_EQ(views[1].fov.angleLeft, views[0].fov.angleLeft);

  info.displayTime = 0;
  // A display time of 0 is refused.
  EXPECT_EQ(Xr().LocateViews(session_, &info, &state, 2, &count, views), XR_ERROR_TIME_INVALID);
  info.displayTime = t;
  info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO;
  // Mono is refused here, as it is at BeginSession.
  EXPECT_EQ(Xr().LocateViews(session_, &info, &state, 2, &count, views), XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  // A made-up space handle is reported as invalid.
  info.space = reinterpret_cast<XrSpace>(123456);
  EXPECT_EQ(Xr().LocateViews(session_, &info, &state, 2, &count, views), XR_ERROR_HANDLE_INVALID);
}

TEST_F(ViewsSpacesTest, ViewsAreReturnedInTheBaseSpace) {
  Start();
  // A base space yawed 90 degrees about +y and shifted 1 m along x.
  const float s = std::sqrt(0.5f);
  // XrQuaternionf is ordered x, y, z, w, so (0, √0.5, 0, √0.5) is a 90-degree yaw about +y.
  XrSpace base = MakeSpace(XR_REFERENCE_SPACE_TYPE_STAGE, {{0, s, 0, s}, {1.0f, 0.0f, 0.0f}});
  XrTime t = WaitAndBegin();
  XrView views[2];
  Locate(t, base, views);
  // Head at (0, 1.6, 0): relative to the base it is 1 m behind along the
  // base's rotated axes: (-1, 1.6, 0) rotated by -90 deg about y = (0, 1.6, -1).
  float cx = (views[0].pose.position.x + views[1].pose.position.x) / 2;
  float cz = (views[0].pose.position.z + views[1].pose.position.z) / 2;
  EXPECT_NEAR(cx, 0.0f, 1e-4f);
  EXPECT_NEAR(views[0].pose.position.y, 1.6f, 1e-4f);
  EXPECT_NEAR(cz, -1.0f, 1e-4f);
  // The view orientation is the inverse of the base's yaw: y becomes -√0.5 and w stays √0.5.
  EXPECT_NEAR(views[0].pose.orientation.y, -s, 1e-4f);
  EXPECT_NEAR(views[0].pose.orientation.w, s, 1e-4f);
}

TEST_F(ViewsSpacesTest, ReferenceSpacesAndTheirLocations) {
  Start();
  uint32_t count = 0;
  ASSERT_EQ(Xr().EnumerateReferenceSpaces(session_, 0, &count, nullptr), XR_SUCCESS);
  EXPECT_EQ(count, 3u);  // API 1.0: no LOCAL_FLOOR
  XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR;
  info.poseInReferenceSpace.orientation.w = 1;
  XrSpace space = XR_NULL_HANDLE;
  // LOCAL_FLOOR is refused at API 1.0.
  EXPECT_EQ(Xr().CreateReferenceSpace(session_, &info, &space), XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
  info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
  info.poseInReferenceSpace.orientation.w = 1.02f;
  // An orientation with w = 1.02 is rejected, while 1.005 passes below, so the check allows only a
  // small departure from unit length.
  EXPECT_EQ(Xr().CreateReferenceSpace(session_, &info, &space), XR_ERROR_POSE_INVALID);
  info.poseInReferenceSpace.orientation.w = 1.005f;
  EXPECT_EQ(Xr().CreateReferenceSpace(session_, &info, &space), XR_SUCCESS);

  XrSpace view = MakeSpace(XR_REFERENCE_SPACE_TYPE_VIEW);
  XrSpace local = MakeSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
  XrSpace stage = MakeSpace(XR_REFERENCE_SPACE_TYPE_STAGE);
  XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
  ASSERT_EQ(Xr().LocateSpace(local, stage, 1, &location), XR_SUCCESS);  // before tracking they coincide
  EXPECT_NEAR(location.pose.position.y, 0.0f, 1e-6f);
  // 15 is all four location bits: orientation and position, each valid and tracked.
  EXPECT_EQ(location.locationFlags, 15u);
  ASSERT_EQ(Xr().LocateSpace(view, stage, 1, &location), XR_SUCCESS);
  // The default view space sits 1.6 m above stage, with no rotation.
  EXPECT_NEAR(location.pose.position.y, 1.6f, 1e-6f);
  EXPECT_NEAR(location.pose.orientation.w, 1.0f, 1e-6f);
  ASSERT_EQ(Xr().LocateSpace(view, view, 1, &location), XR_SUCCESS);
  // A space located in itself is at the origin, with every flag set.
  EXPECT_NEAR(location.pose.position.y, 0.0f, 1e-6f);
  EXPECT_EQ(location.locationFlags, 15u);
  // Time 0 is refused, and a null base space is a validation failure.
  EXPECT_EQ(Xr().LocateSpace(view, stage, 0, &location), XR_ERROR_TIME_INVALID);
  EXPECT_EQ(Xr().LocateSpace(view, XR_NULL_HANDLE, 1, &location), XR_ERROR_VALIDATION_FAILURE);

  XrExtent2Df bounds;
  EXPECT_EQ(Xr().GetReferenceSpaceBoundsRect(session_, XR_REFERENCE_SPACE_TYPE_STAGE, &bounds), XR_SUCCESS);
  // The stage reports bounds 5 m wide.
  EXPECT_FLOAT_EQ(bounds.width, 5.0f);
  // LOCAL has no bounds. XR_SPACE_BOUNDS_UNAVAILABLE is an OpenXR success code, not an error.
  EXPECT_EQ(Xr().GetReferenceSpaceBoundsRect(session_, XR_REFERENCE_SPACE_TYPE_LOCAL, &bounds),
            XR_SPACE_BOUNDS_UNAVAILABLE);
  EXPECT_EQ(Xr().DestroySpace(view), XR_SUCCESS);
  // Destroying the same space twice reports the handle invalid.
  EXPECT_EQ(Xr().DestroySpace(view), XR_ERROR_HANDLE_INVALID);
}

TEST_F(ViewsSpacesTest, LocalFloorIsOfferedFromApi11) {
  Start(XR_MAKE_VERSION(1, 1, 0));
  uint32_t count = 0;
  XrReferenceSpaceType types[4];
  ASSERT_EQ(Xr().EnumerateReferenceSpaces(session_, 4, &count, types), XR_SUCCESS);
  ASSERT_EQ(count, 4u);
  // At API 1.1 four types are listed, with LOCAL_FLOOR third, and creating that space succeeds.
  EXPECT_EQ(types[2], XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR);
  MakeSpace(XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR);
}

TEST_F(ViewsSpacesTest, StreamedTrackingDrivesTheHeadAndTheFieldOfView) {
  Start();
  MakeSwapchain(64, 64);  // starts streaming
  XrSpace stage = MakeSpace(XR_REFERENCE_SPACE_TYPE_STAGE);
  XrSpace local = MakeSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
  // The bridge reports a connected client whose sample puts the head at (0.5, 1.7, 0) with an IPD
  // of 0.07 m and asymmetric field-of-view angles.
  bridge_->connected = true;
  bridge_->tracking.sample_.head_position = {0.5f, 1.7f, 0.0f};
  bridge_->tracking.sample_.ipd = 0.07f;
  bridge_->tracking.sample_.fov = {-0.7f, 0.9f, 0.8f, -0.85f};
  SessionObject()->CheckStreamingConnection();  // what xrEndFrame does
  // Connecting sets the controller interaction profile to Touch Plus.
  EXPECT_EQ(SessionObject()->Input().ControllerInteractionProfile(), "/interaction_profiles/meta/touch_plus_controller");
  XrTime t = WaitAndBegin();  // the per-frame update reads the sample
  XrView views[2];
  Locate(t, stage, views);
  // The eye separation follows the streamed IPD of 0.07 m, not the default.
  EXPECT_NEAR(views[1].pose.position.x - views[0].pose.position.x, 0.07f, 1e-5f);
  EXPECT_NEAR(views[0].fov.angleLeft, -0.7f, 0.002f);   // jittered by a fraction of a pixel
  // The right eye takes the left eye's angles mirrored: its left is -0.9 and its right is 0.7.
  EXPECT_NEAR(views[1].fov.angleLeft, -0.9f, 0.002f);   // mirrored
  EXPECT_NEAR(views[1].fov.angleRight, 0.7f, 0.002f);
  XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
  ASSERT_EQ(Xr().LocateSpace(local, stage, 1, &location), XR_SUCCESS);
  EXPECT_NEAR(location.pose.position.y, 1.7f, 1e-6f);  // LOCAL at the first sample's eye height
}

TEST_F(ViewsSpacesTest, ClientConnectAndDisconnectReachTheStatus) {
  Start();
  MakeSwapchain(64, 64);  // starts streaming
  bridge_->connected = true;
  SessionObject()->CheckStreamingConnection();
  RuntimeStatus::Snapshot status = RuntimeStatus::Current();
  // A connection puts the status at streaming with the client's name and address, and attaches a
  // tracking receiver.
  EXPECT_EQ(status.state, "streaming");
  EXPECT_EQ(status.client_name, "Quest 3 test");
  EXPECT_EQ(status.client_ip, "127.0.0.1");
  EXPECT_TRUE(SessionObject()->Input().HasTrackingReceiver());

  bridge_->connected = false;
  SessionObject()->CheckStreamingConnection();
  status = RuntimeStatus::Current();
  // A disconnect returns the status to idle, clears the client fields and detaches the receiver.
  EXPECT_EQ(status.state, "idle");
  EXPECT_EQ(status.client_name, "");
  EXPECT_EQ(status.client_ip, "");
  EXPECT_FALSE(SessionObject()->Input().HasTrackingReceiver());
}

TEST_F(ViewsSpacesTest, ConfigurationEditWhileStreamingApplies) {
  Start();
  XrSwapchain left = MakeSwapchain(64, 64);  // starts streaming
  XrSwapchain right = MakeSwapchain(64, 64);
  XrSpace stage = MakeSpace(XR_REFERENCE_SPACE_TYPE_STAGE);
  bridge_->connected = true;
  bridge_->tracking.sample_.fov = {-0.7f, 0.9f, 0.8f, -0.85f};
  SessionObject()->CheckStreamingConnection();
  // The file the configuration is loaded from is overwritten with a single line that sets the
  // field of view to 73.
  const std::filesystem::path toml = Config::Get().ConfigFilePathInUse();
  std::filesystem::create_directories(toml.parent_path());
  std::ofstream(toml, std::ios::trunc) << "fov_degrees = 73\n";
  // The write time is moved five seconds past now, so the edit carries a timestamp later than the
  // file had before.
  std::filesystem::last_write_time(toml, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  // Frames stream with the headset's field of view, so nothing on the frame
  // path reads the file; the edit is taken up all the same.
  bool applied = false;
  // Up to 100 frames, each followed by 20 ms of sleep, give the edit at least two seconds to be
  // taken up. The loop stops once it is applied.
  for (int frame = 0; frame < 100 && !applied; ++frame) {
    const XrTime t = WaitAndBegin();
    XrView views[2];
    Locate(t, stage, views);
    // Every frame keeps the headset's field of view, whatever the file says.
    EXPECT_NEAR(views[0].fov.angleLeft, -0.7f, 0.002f);
    ASSERT_EQ(CycleImage(left), XR_SUCCESS);
    ASSERT_EQ(CycleImage(right), XR_SUCCESS);
    ASSERT_EQ(EndProjection(t, left, right, views), XR_SUCCESS);
    applied = Config::Get().CurrentValues().fov_degrees == 73u;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(applied);
  // The edited file is removed so it does not outlive the test.
  std::filesystem::remove(toml);
}

TEST(ProjectionJitter, QuadSequenceWithStrengthOne) {
  JitterSettings settings = ParseJitterSettings("1", "quad");
  // With strength 1 the quad pattern repeats these four offsets for counters 1 to 4.
  const float expected[4][2] = {{0.125f, -0.375f}, {0.375f, 0.125f}, {-0.125f, 0.375f}, {-0.375f, -0.125f}};
  for (uint16_t counter = 1; counter <= 4; ++counter) {
    JitterOffset offset = JitterForCounter(settings, counter);
    EXPECT_FLOAT_EQ(offset.x, expected[counter - 1][0]);
    EXPECT_FLOAT_EQ(offset.y, expected[counter - 1][1]);
  }
  JitterSettings pair = ParseJitterSettings("2", "pair");
  // With strength 2 the pair pattern gives x = 0.5 on counter 1 and (-0.5, 0.5) on counter 2.
  EXPECT_FLOAT_EQ(JitterForCounter(pair, 1).x, 0.5f);
  EXPECT_FLOAT_EQ(JitterForCounter(pair, 2).x, -0.5f);
  EXPECT_FLOAT_EQ(JitterForCounter(pair, 2).y, 0.5f);
  JitterSettings halton = ParseJitterSettings("1", "halton");
  EXPECT_FLOAT_EQ(JitterForCounter(halton, 1).x, -0.25f);  // n = 2: radical inverse 0.25, minus 0.5
  // A strength text of "5" comes out as 1.0, and "0" as 0.0.
  EXPECT_EQ(ParseJitterSettings("5", nullptr).strength, 1.0f);
  EXPECT_EQ(ParseJitterSettings("0", nullptr).strength, 0.0f);
  // A zero strength gives a zero offset for any counter.
  EXPECT_EQ(JitterForCounter(ParseJitterSettings("0", nullptr), 3).x, 0.0f);
}

}  // namespace
}  // namespace tavrel::testing
