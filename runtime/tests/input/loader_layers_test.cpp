// Quad and cylinder layers through the loader: XR_KHR_composition_layer_cylinder
// is offered, and xrEndFrame gives bad cylinder layers their result codes.
#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "loader_session_fixture.h"

namespace tavrel::testing {
namespace {

constexpr const char* kCylinder = "XR_KHR_composition_layer_cylinder";

class LoaderLayersTest : public LoaderSessionTest {
 protected:
  // Cycles one image through the 64x32 swapchain so it has a released image; a swapchain that
  // never had one is refused with XR_ERROR_LAYER_INVALID, as the final check of
  // BadCylindersGetTheirResultCodes shows.
  XrSwapchain ReleasedSwapchain() {
    const XrSwapchain swapchain = MakeSwapchain(64, 32);
    CycleImage(swapchain);
    return swapchain;
  }

  // Every field is valid, so each table row can break exactly one: the rect covers the whole 64x32
  // image, so shifting it by one pixel overruns it; the aspect ratio 2.0 equals 64/32; and
  // (0,0,0,1) is a unit quaternion.
  XrCompositionLayerCylinderKHR GoodCylinder(XrSpace space, XrSwapchain swapchain) {
    XrCompositionLayerCylinderKHR cylinder{XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR};
    cylinder.layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
    cylinder.space = space;
    cylinder.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
    cylinder.subImage.swapchain = swapchain;
    cylinder.subImage.imageRect = {{0, 0}, {64, 32}};
    cylinder.pose = {{0, 0, 0, 1}, {0, 1.6f, 0}};
    cylinder.radius = 1.5f;
    cylinder.centralAngle = 1.0f;
    cylinder.aspectRatio = 2.0f;
    return cylinder;
  }

  // Runs one wait, begin and end cycle that submits only this layer, and returns xrEndFrame's
  // result. After a failure it also closes the frame, so calls made back to back in a loop each
  // start from a fresh wait.
  XrResult EndWith(const XrCompositionLayerCylinderKHR& cylinder) {
    XrFrameState frame{XR_TYPE_FRAME_STATE};
    EXPECT_EQ(xrWaitFrame(session_, nullptr, &frame), XR_SUCCESS);
    EXPECT_EQ(xrBeginFrame(session_, nullptr), XR_SUCCESS);
    const XrResult result =
        EndFrameWith(frame.predictedDisplayTime, reinterpret_cast<const XrCompositionLayerBaseHeader*>(&cylinder));
    // The frame stays open: an end without layers closes it.
    if (XR_FAILED(result)) {
      EXPECT_EQ(EndFrameWith(frame.predictedDisplayTime), XR_SUCCESS);
    }
    return result;
  }
};

TEST_F(LoaderLayersTest, TheCylinderExtensionIsOffered) {
  uint32_t count = 0;
  // Two-call enumeration: the first call only reports the count, and the second fills a vector
  // whose elements already carry their type tag.
  ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), XR_SUCCESS);
  std::vector<XrExtensionProperties> properties(count, {XR_TYPE_EXTENSION_PROPERTIES});
  ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, properties.data()), XR_SUCCESS);
  bool offered = false;
  for (const XrExtensionProperties& p : properties)
    if (std::strcmp(p.extensionName, kCylinder) == 0) offered = p.extensionVersion == 4;
  EXPECT_TRUE(offered);
}

TEST_F(LoaderLayersTest, WithoutTheExtensionACylinderIsNoLayer) {
  // No extension is enabled, so even the valid cylinder from GoodCylinder is refused as a layer.
  Start({});
  Focus();
  const XrSwapchain swapchain = ReleasedSwapchain();
  EXPECT_EQ(EndWith(GoodCylinder(Stage(), swapchain)), XR_ERROR_LAYER_INVALID);
}

TEST_F(LoaderLayersTest, BadCylindersGetTheirResultCodes) {
  Start({kCylinder});
  Focus();
  const XrSwapchain swapchain = ReleasedSwapchain();
  const XrSpace stage = Stage();
  XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
  info.format = 80;
  info.width = info.height = 16;
  info.sampleCount = info.faceCount = info.mipCount = info.arraySize = 1;
  // No image is ever cycled through this swapchain, which the check after the table relies on.
  XrSwapchain never_released = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateSwapchain(session_, &info, &never_released), XR_SUCCESS);
  // Each row changes one field of a good cylinder. A radius of zero or infinity passes, 6.2832
  // lies just above 2π, eye value 3 is past the right eye, and an orientation of length 2 is not a
  // unit quaternion.
  const struct {
    const char* name;
    void (*alter)(XrCompositionLayerCylinderKHR&);
    XrResult expected;
  } cases[] = {
      {"a good cylinder", [](auto&) {}, XR_SUCCESS},
      {"radius zero (at infinity)", [](auto& c) { c.radius = 0; }, XR_SUCCESS},
      {"radius infinite", [](auto& c) { c.radius = INFINITY; }, XR_SUCCESS},
      {"only the right eye", [](auto& c) { c.eyeVisibility = XR_EYE_VISIBILITY_RIGHT; }, XR_SUCCESS},
      {"negative radius", [](auto& c) { c.radius = -1; }, XR_ERROR_VALIDATION_FAILURE},
      {"NaN radius", [](auto& c) { c.radius = NAN; }, XR_ERROR_VALIDATION_FAILURE},
      {"negative central angle", [](auto& c) { c.centralAngle = -0.1f; }, XR_ERROR_VALIDATION_FAILURE},
      {"central angle of 2 pi", [](auto& c) { c.centralAngle = 6.2832f; }, XR_ERROR_VALIDATION_FAILURE},
      {"aspect ratio zero", [](auto& c) { c.aspectRatio = 0; }, XR_ERROR_VALIDATION_FAILURE},
      {"infinite aspect ratio", [](auto& c) { c.aspectRatio = INFINITY; }, XR_ERROR_VALIDATION_FAILURE},
      {"unknown eye", [](auto& c) { c.eyeVisibility = static_cast<XrEyeVisibility>(3); }, XR_ERROR_VALIDATION_FAILURE},
      {"orientation of length 2", [](auto& c) { c.pose.orientation = {0, 0, 0, 2}; }, XR_ERROR_POSE_INVALID},
      {"no space", [](auto& c) { c.space = XR_NULL_HANDLE; }, XR_ERROR_HANDLE_INVALID},
      {"rect past the image", [](auto& c) { c.subImage.imageRect.offset.x = 1; }, XR_ERROR_SWAPCHAIN_RECT_INVALID},
  };
  // A fresh cylinder for each row keeps one row's change out of the next, and the row's name
  // labels any failure.
  for (const auto& c : cases) {
    XrCompositionLayerCylinderKHR cylinder = GoodCylinder(stage, swapchain);
    c.alter(cylinder);
    EXPECT_EQ(EndWith(cylinder), c.expected) << c.name;
  }
  XrCompositionLayerCylinderKHR unreleased = GoodCylinder(stage, never_released);
  EXPECT_EQ(EndWith(unreleased), XR_ERROR_LAYER_INVALID) << "a swapchain without a released image";
  EXPECT_EQ(xrDestroySwapchain(never_released), XR_SUCCESS);
}

}  // namespace
}  // namespace tavrel::testing
