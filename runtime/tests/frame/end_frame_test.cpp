/*
 * Tests xrEndFrame through a live session: validation of the end info and of projection layers,
 * the gate that holds frames until the submitted fov matches the connected client's, dropping
 * frames that have no located pose, the metadata on sent frames, and quad layers placed after the
 * projection. SetUp makes two 64x48 swapchains and a local space; EndWith runs one wait, begin,
 * locate and image cycle, builds a full projection layer from the located views, then lets a case
 * change anything before EndFrame. Connect makes the test bridge report a connected client with a
 * given fov, and sent frames are read back from bridge_->frames.
 */
#include <cmath>
#include <functional>

#include "frame_test_fixture.h"
#include "spaces/pose_math.h"

namespace tavrel::testing {
namespace {

class EndFrameTest : public FrameLoopTest {
 protected:
  void SetUp() override {
    FrameLoopTest::SetUp();
    CreateInstance();
    ASSERT_EQ(CreateSession(), XR_SUCCESS);
    left_ = MakeSwapchain(64, 48);
    right_ = MakeSwapchain(64, 48);
    BeginSession();
    space_ = MakeSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
  }

  // One frame whose projection layer the test may alter before it is ended.
  XrResult EndWith(const std::function<void(XrFrameEndInfo&, XrCompositionLayerProjection&,
                                            XrCompositionLayerProjectionView*)>& alter,
                   bool release = true) {
    XrTime t = WaitAndBegin();
    XrView views[2];
    Locate(t, space_, views);
    // With release false no image is acquired and released this frame.
    if (release) {
      EXPECT_EQ(CycleImage(left_), XR_SUCCESS);
      EXPECT_EQ(CycleImage(right_), XR_SUCCESS);
    }
    // Each eye uses the located pose and fov with the whole 64x48 image, so an unchanged layer is
    // valid.
    XrCompositionLayerProjectionView projection[2] = {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                      {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
    XrSwapchain chains[2] = {left_, right_};
    for (int eye = 0; eye < 2; ++eye) {
      projection[eye].pose = views[eye].pose;
      projection[eye].fov = views[eye].fov;
      projection[eye].subImage.swapchain = chains[eye];
      projection[eye].subImage.imageRect = {{0, 0}, {64, 48}};
    }
    XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    layer.space = space_;
    layer.viewCount = 2;
    layer.views = projection;
    // All 17 entries point at the same layer, so a case can raise layerCount to 17 without
    // building another array.
    const XrCompositionLayerBaseHeader* layers[17];
    for (auto& l : layers) l = reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer);
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = t;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.layerCount = 1;
    end.layers = layers;
    // alter runs last, so it can override any field, including the layers array itself.
    alter(end, layer, projection);
    return Xr().EndFrame(session_, &end);
  }

  void Connect(XrFovf client_fov) {
    bridge_->connected = true;
    bridge_->tracking.sample_.fov = client_fov;
    bridge_->tracking.sample_.ipd = 0.064f;
    // Sequence 1 with an ipd gives the bridge a tracking sample to hand over.
    bridge_->tracking.sample_.sequence = 1;
  }

  XrSwapchain left_ = XR_NULL_HANDLE, right_ = XR_NULL_HANDLE;
  XrSpace space_ = XR_NULL_HANDLE;
};

using Alter = std::function<void(XrFrameEndInfo&, XrCompositionLayerProjection&, XrCompositionLayerProjectionView*)>;

TEST_F(EndFrameTest, LayerValidationTable) {
  struct Case {
    const char* name;
    Alter alter;
    XrResult expected;
  };
  XrSpace foreign_space = XR_NULL_HANDLE;
  // Orientation length 1.011 is rejected and 1.009 accepted, so the tolerance for unit length lies
  // between them; an offset of 1 with width 64 goes one pixel past a 64-wide image.
  const Case cases[] = {
      {"17 layers", [](auto& e, auto&, auto*) { e.layerCount = 17; }, XR_ERROR_LAYER_LIMIT_EXCEEDED},
      {"null layer array", [](auto& e, auto&, auto*) { e.layers = nullptr; }, XR_ERROR_LAYER_INVALID},
      {"display time 0", [](auto& e, auto&, auto*) { e.displayTime = 0; }, XR_ERROR_TIME_INVALID},
      {"additive blend", [](auto& e, auto&, auto*) { e.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_ADDITIVE; },
       XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED},
      {"mistyped end info", [](auto& e, auto&, auto*) { e.type = XR_TYPE_FRAME_STATE; }, XR_ERROR_VALIDATION_FAILURE},
      {"rect past the width", [](auto&, auto&, auto* v) { v[1].subImage.imageRect.offset.x = 1; },
       XR_ERROR_SWAPCHAIN_RECT_INVALID},
      {"empty rect", [](auto&, auto&, auto* v) { v[0].subImage.imageRect.extent.height = 0; },
       XR_ERROR_SWAPCHAIN_RECT_INVALID},
      {"array index 1 of a plain swapchain", [](auto&, auto&, auto* v) { v[0].subImage.imageArrayIndex = 1; },
       XR_ERROR_VALIDATION_FAILURE},
      {"orientation length 1.011", [](auto&, auto&, auto* v) { v[0].pose.orientation = {0, 0, 0, 1.011f}; },
       XR_ERROR_POSE_INVALID},
      {"orientation length 1.009", [](auto&, auto&, auto* v) { v[0].pose.orientation = {0, 0, 0, 1.009f}; },
       XR_SUCCESS},
      {"NaN position", [](auto&, auto&, auto* v) { v[1].pose.position.x = NAN; }, XR_ERROR_POSE_INVALID},
      {"infinite fov", [](auto&, auto&, auto* v) { v[0].fov.angleUp = INFINITY; }, XR_ERROR_VALIDATION_FAILURE},
      {"one view in stereo", [](auto&, auto& l, auto*) { l.viewCount = 1; }, XR_ERROR_VALIDATION_FAILURE},
      {"unknown swapchain", [](auto&, auto&, auto* v) { v[0].subImage.swapchain = reinterpret_cast<XrSwapchain>(999999); },
       XR_ERROR_HANDLE_INVALID},
      {"space of nobody", [&](auto&, auto& l, auto*) { l.space = foreign_space; }, XR_ERROR_HANDLE_INVALID},
      {"cube layer type", [](auto&, auto& l, auto*) { l.type = XR_TYPE_COMPOSITION_LAYER_CUBE_KHR; },
       XR_ERROR_LAYER_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EndWith(c.alter), c.expected);
    if (c.expected != XR_SUCCESS) {
      // The frame stays open: the next begin discards into it, and an end
      // with no layers then closes it.
      XrFrameState state{XR_TYPE_FRAME_STATE};
      ASSERT_EQ(Xr().WaitFrame(session_, nullptr, &state), XR_SUCCESS);
      // After a failed end the frame is still open, so the next begin reports XR_FRAME_DISCARDED
      // instead of failing.
      EXPECT_EQ(Xr().BeginFrame(session_, nullptr), XR_FRAME_DISCARDED);
      XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
      end.displayTime = state.predictedDisplayTime;
      end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
      ASSERT_EQ(Xr().EndFrame(session_, &end), XR_SUCCESS);
    }
  }
}

TEST_F(EndFrameTest, ASwapchainWithoutAReleasedImageIsNoLayer) {
  XrSwapchain fresh = MakeSwapchain(64, 48);
  // A swapchain whose image was never acquired and released is refused as a layer.
  EXPECT_EQ(EndWith([&](auto&, auto&, auto* v) { v[0].subImage.swapchain = fresh; }), XR_ERROR_LAYER_INVALID);
}

TEST_F(EndFrameTest, NothingIsSentWhileNoHeadsetIsConnected) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(EndWith([](auto&, auto&, auto*) {}), XR_SUCCESS);
  EXPECT_TRUE(bridge_->frames.empty());
  // Without a client the gate is never asked, so not even a skipped frame is counted.
  EXPECT_EQ(SessionObject()->StreamGateSkippedFrames(), 0u);
}

TEST_F(EndFrameTest, GateHoldsUntilTheSubmittedFovMatchesTheClients) {
  const XrFovf client{-0.9f, 0.9f, 0.9f, -0.9f};
  Connect(client);
  const XrFovf app{-0.8f, 0.8f, 0.8f, -0.8f};
  auto submit = [&](XrFovf fov) {
    return EndWith([&](auto&, auto&, auto* v) {
      v[0].fov = fov;
      v[1].fov = fov;
    });
  };
  // The first end attaches the tracking; from then on frames are held.
  // The first of them only attaches the tracking (client fov not yet known).
  for (int i = 0; i < 542; ++i) ASSERT_EQ(submit(app), XR_SUCCESS);
  const StreamGate& gate = SessionObject()->Gate();
  EXPECT_TRUE(bridge_->frames.empty());
  EXPECT_EQ(gate.SkippedFrames(), 542u);
  EXPECT_EQ(gate.MismatchCount(), 541u);
  EXPECT_TRUE(gate.HoldLogged());
  EXPECT_EQ(gate.MismatchWarnings(), 3u);  // the 1st, 271st and 541st held frame
  // Submitting the client's own fov opens the gate, and that frame is the only one sent.
  ASSERT_EQ(submit(client), XR_SUCCESS);
  EXPECT_TRUE(gate.OpenLogged());
  ASSERT_EQ(bridge_->frames.size(), 1u);
  const FrameSource& frame = bridge_->frames.front();
  EXPECT_TRUE(frame.left.HasPicture());
  EXPECT_TRUE(frame.right.HasPicture());
  EXPECT_EQ(frame.left.rect_width, 64);
  EXPECT_EQ(frame.metadata.pose_valid, 1);
  EXPECT_GT(frame.metadata.snapshot_enqueue_timestamp, 0);
  // The left image source must become ready within the given wait.
  EXPECT_TRUE(KestWaitForFrameImageSource(frame.left, 5000));
}

TEST_F(EndFrameTest, FramesWithoutALocatedPoseAreDropped) {
  Connect({-0.9f, 0.9f, 0.9f, -0.9f});
  // Never locate: the record stays invalid, so nothing is sent.
  for (int i = 0; i < 3; ++i) {
    XrTime t = WaitAndBegin();
    ASSERT_EQ(CycleImage(left_), XR_SUCCESS);
    ASSERT_EQ(CycleImage(right_), XR_SUCCESS);
    // Views are filled by hand with a unit orientation because no locate call is made.
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    for (auto& v : views) {
      v.pose.orientation.w = 1;
      v.fov = {-0.9f, 0.9f, 0.9f, -0.9f};
    }
    ASSERT_EQ(EndProjection(t, left_, right_, views), XR_SUCCESS);
  }
  EXPECT_TRUE(bridge_->frames.empty());
  // The first end only attaches the tracking; the gate opens for the other two.
  EXPECT_EQ(SessionObject()->DroppedNoPoseFrames(), 2u);
}

TEST_F(EndFrameTest, SentFramesCarryTheFrameIdAndTheTrackingTheyWereLocatedWith) {
  Connect({-0.9f, 0.9f, 0.9f, -0.9f});
  for (uint64_t sequence = 10; sequence < 14; ++sequence) {
    bridge_->tracking.sample_.sequence = sequence;
    // The timestamp is sequence × 1000, so the check below holds only if a frame's sequence and
    // timestamp come from the same sample.
    bridge_->tracking.sample_.timestamp = static_cast<int64_t>(sequence) * 1000;
    ASSERT_EQ(EndWith([](auto&, auto&, auto*) {}), XR_SUCCESS);
  }
  // The first frame attaches the tracking; the later ones stream.
  ASSERT_GE(bridge_->frames.size(), 3u);
  uint64_t previous_index = 0;
  for (const FrameSource& frame : bridge_->frames) {
    EXPECT_GT(frame.metadata.source_frame_index, previous_index);
    previous_index = frame.metadata.source_frame_index;
    EXPECT_EQ(frame.metadata.tracking_timestamp_used_by_ue,
              static_cast<int64_t>(frame.metadata.tracking_sequence_used_by_ue) * 1000);
    // The streamed tangent is tan of the client's 0.9 angle, carried through the located views.
    EXPECT_NEAR(frame.metadata.left_tangents[0], std::tan(0.9f), 0.01f);
  }
  // The last frame carries the last sample's sequence, 13.
  EXPECT_EQ(bridge_->frames.back().metadata.tracking_sequence_used_by_ue, 13u);
}

TEST_F(EndFrameTest, LayersAfterTheProjectionGoWithTheirPoseInEachEye) {
  Connect({-0.9f, 0.9f, 0.9f, -0.9f});
  XrSwapchain panel = MakeSwapchain(32, 16);
  const XrPosef pose{{0, 0.2588190f, 0, 0.9659258f}, {0.1f, 0.2f, -1.5f}};
  struct Case {
    const char* name;
    bool before_projection;
    XrEyeVisibility visibility;
    bool shows[2];
  } cases[] = {{"both eyes", false, XR_EYE_VISIBILITY_BOTH, {true, true}},
               {"left eye", false, XR_EYE_VISIBILITY_LEFT, {true, false}},
               {"right eye", false, XR_EYE_VISIBILITY_RIGHT, {false, true}},
               {"under the projection", true, XR_EYE_VISIBILITY_BOTH, {false, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_->frames.clear();
    XrCompositionLayerProjectionView located[2];
    // The panel's swapchain is copied once a layer has shown it: two frames.
    for (int frame = 0; frame < 2; ++frame) {
      ASSERT_EQ(EndWith([&](XrFrameEndInfo& e, XrCompositionLayerProjection& layer, XrCompositionLayerProjectionView* v) {
                  EXPECT_EQ(CycleImage(panel), XR_SUCCESS);
                  // quad and list are static so the pointers stored in the end info still point at
                  // live objects when EndFrame runs after alter returns.
                  static XrCompositionLayerQuad quad;
                  quad = {XR_TYPE_COMPOSITION_LAYER_QUAD};
                  quad.layerFlags = XR_COMPOSITION_LAYER_CORRECT_CHROMATIC_ABERRATION_BIT |
                                    XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
                  quad.space = space_;
                  quad.eyeVisibility = c.visibility;
                  quad.subImage.swapchain = panel;
                  quad.subImage.imageRect = {{2, 1}, {30, 15}};
                  quad.pose = pose;
                  quad.size = {0.8f, 0.4f};
                  static const XrCompositionLayerBaseHeader* list[2];
                  // before_projection puts the quad first in the list, under the projection, where
                  // it is not sent.
                  list[c.before_projection ? 1 : 0] = reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer);
                  list[c.before_projection ? 0 : 1] = reinterpret_cast<XrCompositionLayerBaseHeader*>(&quad);
                  e.layers = list;
                  e.layerCount = 2;
                  // The located views are kept so the expected pose relative to each eye can be
                  // computed after the frame.
                  located[0] = v[0], located[1] = v[1];
                }),
                XR_SUCCESS);
    }
    ASSERT_FALSE(bridge_->frames.empty());
    const FrameSource& sent = bridge_->frames.back();
    if (!c.shows[0] && !c.shows[1]) {
      EXPECT_TRUE(sent.layers.empty());
      continue;
    }
    ASSERT_EQ(sent.layers.size(), 1u);
    const LayerImageSource& layer = sent.layers[0];
    EXPECT_TRUE(layer.image.HasPicture());
    for (int eye = 0; eye < 2; ++eye) {
      EXPECT_EQ(layer.shows[eye], c.shows[eye]) << "eye " << eye;
      if (!layer.shows[eye]) continue;
      const TavConvLayer& entry = layer.eyes[eye];
      EXPECT_EQ(entry.kind, static_cast<uint32_t>(TAV_CONV_LAYER_QUAD));
      // The chromatic aberration bit is dropped; only the blend flag is passed on.
      EXPECT_EQ(entry.flags, static_cast<uint32_t>(TAV_CONV_BLEND_SOURCE_ALPHA)) << "only the blend flags";
      EXPECT_EQ(entry.rect_x, 2);
      EXPECT_EQ(entry.rect_width, 30);
      EXPECT_FLOAT_EQ(entry.shape[0], 0.8f);
      // The panel's pose seen from the eye's located view.
      const XrPosef expected = RelativePose(located[eye].pose, pose, true);
      EXPECT_NEAR(entry.position[0], expected.position.x, 1e-5f);
      EXPECT_NEAR(entry.position[2], expected.position.z, 1e-5f);
      EXPECT_NEAR(entry.orientation[1], expected.orientation.y, 1e-5f);
      EXPECT_NEAR(entry.eye_fov[1], std::tan(located[eye].fov.angleRight), 1e-5f);
      EXPECT_NEAR(entry.eye_fov[3], std::tan(located[eye].fov.angleDown), 1e-5f);
    }
  }
}

}  // namespace
}  // namespace tavrel::testing
