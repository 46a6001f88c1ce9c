// View configuration types through the Khronos loader: a value that is no
// view configuration type at all is invalid input, one the system does not
// offer is unsupported. (What a 1.1 instance adds is tested through the
// entry layer: the loader on this machine creates 1.0 instances only.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "loader_session_fixture.h"

namespace tavrel::testing {
namespace {

class LoaderViewConfigurationTest : public LoaderSessionTest {};

// expected is the one result that every call taking the type must give for that case, from the
// properties query through xrLocateViews.
struct TypeCase {
  XrViewConfigurationType type;
  XrResult expected;
};

TEST_F(LoaderViewConfigurationTest, UndefinedTypesAreInvalidAndUnofferedOnesUnsupported) {
  // PRIMARY_STEREO is the only type offered and MONO is a defined type the system lacks. Every
  // other entry is a value this 1.0 instance does not accept.
  const TypeCase cases[] = {
      {XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, XR_SUCCESS},
      {XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED},
      // An enumerant of 1.1 only.
      {XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO_WITH_FOVEATED_INSET, XR_ERROR_VALIDATION_FAILURE},
      {static_cast<XrViewConfigurationType>(0), XR_ERROR_VALIDATION_FAILURE},
      {static_cast<XrViewConfigurationType>(3), XR_ERROR_VALIDATION_FAILURE},
      {static_cast<XrViewConfigurationType>(0x7FFFFFFF), XR_ERROR_VALIDATION_FAILURE},
      // The first-person observer's type, whose extension is not offered.
      {static_cast<XrViewConfigurationType>(1000054000), XR_ERROR_VALIDATION_FAILURE},
  };
  for (const TypeCase& c : cases) {
    // The numeric type names the failing case. The cast gives to_string a signed integer overload.
    SCOPED_TRACE(std::to_string(static_cast<int64_t>(c.type)));
    // Each case gets a fresh instance and session, because Stop at the end of the loop destroys
    // both.
    Start({});
    XrViewConfigurationProperties properties{XR_TYPE_VIEW_CONFIGURATION_PROPERTIES};
    EXPECT_EQ(xrGetViewConfigurationProperties(instance_, system_, c.type, &properties), c.expected);
    uint32_t count = 0;
    // A capacity of 0 with a null array asks only for the count. count is reused across the calls.
    EXPECT_EQ(xrEnumerateViewConfigurationViews(instance_, system_, c.type, 0, &count, nullptr), c.expected);
    EXPECT_EQ(xrEnumerateEnvironmentBlendModes(instance_, system_, c.type, 0, &count, nullptr), c.expected);
    XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
    begin.primaryViewConfigurationType = c.type;
    EXPECT_EQ(xrBeginSession(session_, &begin), c.expected);
    // A rejected begin leaves the session not running, so it is begun with stereo here. That way
    // RunFrame works and xrLocateViews reaches its type check instead of failing on a stopped
    // session.
    if (c.expected != XR_SUCCESS) BeginSession();
    XrFrameState frame = RunFrame();
    XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
    locate.viewConfigurationType = c.type;
    locate.displayTime = frame.predictedDisplayTime;
    locate.space = Stage();
    XrViewState view_state{XR_TYPE_VIEW_STATE};
    // Room for two views, which is what stereo needs.
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    EXPECT_EQ(xrLocateViews(session_, &locate, &view_state, 2, &count, views), c.expected);
    Stop();
  }
}

TEST_F(LoaderViewConfigurationTest, LocateSpacesNeedsA11Instance) {
  Start({});
  PFN_xrVoidFunction function = nullptr;
  // Neither the KHR extension nor a 1.1 instance is enabled here, so both names must be refused.
  EXPECT_EQ(xrGetInstanceProcAddr(instance_, "xrLocateSpacesKHR", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
  EXPECT_EQ(xrGetInstanceProcAddr(instance_, "xrLocateSpaces", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
}

// LOCAL_FLOOR on a 1.0 instance comes with XR_EXT_local_floor: LOCAL's
// place and heading at the floor the STAGE space stands on.
TEST_F(LoaderViewConfigurationTest, LocalFloorComesWithItsExtension) {
  // The false case runs first, and its instance is stopped before the one with the extension
  // starts.
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "XR_EXT_local_floor" : "no extension");
    Start(enabled ? std::vector<const char*>{"XR_EXT_local_floor"} : std::vector<const char*>{});
    uint32_t count = 0;
    // Two-call pattern: first fetch the count, then fill a vector of that size.
    ASSERT_EQ(xrEnumerateReferenceSpaces(session_, 0, &count, nullptr), XR_SUCCESS);
    std::vector<XrReferenceSpaceType> types(count);
    ASSERT_EQ(xrEnumerateReferenceSpaces(session_, count, &count, types.data()), XR_SUCCESS);
    const bool listed =
        std::find(types.begin(), types.end(), XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR) != types.end();
    EXPECT_EQ(listed, enabled);
    XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR;
    info.poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}};
    XrSpace floor = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateReferenceSpace(session_, &info, &floor),
              enabled ? XR_SUCCESS : XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
    XrExtent2Df bounds{};
    // With the extension, LOCAL_FLOOR is known but reports no bounds. That is a success code, not
    // an error.
    EXPECT_EQ(xrGetReferenceSpaceBoundsRect(session_, XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR, &bounds),
              enabled ? XR_SPACE_BOUNDS_UNAVAILABLE : XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
    // Only the enabled case runs a frame, because locating spaces needs a display time from a
    // running session.
    if (enabled) {
      BeginSession();
      const XrTime time = RunFrame().predictedDisplayTime;
      // The same info with its identity pose is reused, and only the space type changes.
      info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
      XrSpace local = XR_NULL_HANDLE;
      ASSERT_EQ(xrCreateReferenceSpace(session_, &info, &local), XR_SUCCESS);
      XrSpaceLocation in_stage{XR_TYPE_SPACE_LOCATION};
      ASSERT_EQ(xrLocateSpace(floor, Stage(), time, &in_stage), XR_SUCCESS);
      EXPECT_NEAR(in_stage.pose.position.y, 0.0f, 1e-5f) << "on the stage's floor";
      XrSpaceLocation local_in_floor{XR_TYPE_SPACE_LOCATION};
      // x and z are 0 because the floor space lies directly below LOCAL.
      ASSERT_EQ(xrLocateSpace(local, floor, time, &local_in_floor), XR_SUCCESS);
      EXPECT_NEAR(local_in_floor.pose.position.x, 0.0f, 1e-5f);
      EXPECT_NEAR(local_in_floor.pose.position.z, 0.0f, 1e-5f);
      XrSpaceLocation local_in_stage{XR_TYPE_SPACE_LOCATION};
      ASSERT_EQ(xrLocateSpace(local, Stage(), time, &local_in_stage), XR_SUCCESS);
      // The floor's y in the stage is 0 (checked above), so LOCAL's height in the floor space must
      // equal its height in the stage.
      EXPECT_NEAR(local_in_floor.pose.position.y, local_in_stage.pose.position.y, 1e-5f)
          << "LOCAL is at its eye height above it";
      // |w| ≈ 1 means no rotation, with either sign accepted because q and −q are the same
      // rotation.
      EXPECT_NEAR(std::fabs(local_in_floor.pose.orientation.w), 1.0f, 1e-5f) << "the same heading";
    }
    Stop();
  }
}

struct MaskCase {
  const char* what;
  XrViewConfigurationType view_type;
  uint32_t view;
  XrVisibilityMaskTypeKHR mask_type;
  // When set, a null pointer is passed in place of the output struct.
  bool null_mask;
  XrResult expected;
};

// XR_KHR_visibility_mask: each eye of the stereo view shows all of its field
// of view, so every mask is empty; bad arguments get their result codes.
TEST_F(LoaderViewConfigurationTest, VisibilityMasksAreEmptyWithTheExtension) {
  Start({});
  PFN_xrVoidFunction function = nullptr;
  // Without the extension, the function must not be exposed. Stop and Start then give a fresh
  // instance that enables it.
  EXPECT_EQ(xrGetInstanceProcAddr(instance_, "xrGetVisibilityMaskKHR", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
  Stop();
  Start({"XR_KHR_visibility_mask"});
  auto get_mask = Get<PFN_xrGetVisibilityMaskKHR>("xrGetVisibilityMaskKHR");
  ASSERT_NE(get_mask, nullptr);
  const XrViewConfigurationType stereo = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  const MaskCase cases[] = {
      {"left hidden mesh", stereo, 0, XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR, false, XR_SUCCESS},
      {"right visible mesh", stereo, 1, XR_VISIBILITY_MASK_TYPE_VISIBLE_TRIANGLE_MESH_KHR, false, XR_SUCCESS},
      {"right line loop", stereo, 1, XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR, false, XR_SUCCESS},
      {"a third view", stereo, 2, XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR, false,
       XR_ERROR_VALIDATION_FAILURE},
      {"mono", XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 0, XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR, false,
       XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED},
      {"no view type", static_cast<XrViewConfigurationType>(0), 0, XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR,
       false, XR_ERROR_VALIDATION_FAILURE},
      {"no mask type", stereo, 0, static_cast<XrVisibilityMaskTypeKHR>(0), false, XR_ERROR_VALIDATION_FAILURE},
      {"an unknown mask type", stereo, 0, static_cast<XrVisibilityMaskTypeKHR>(4), false, XR_ERROR_VALIDATION_FAILURE},
      {"no mask", stereo, 0, XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR, true, XR_ERROR_VALIDATION_FAILURE},
  };
  for (const MaskCase& c : cases) {
    XrVisibilityMaskKHR mask{XR_TYPE_VISIBILITY_MASK_KHR};
    // The counts are preset to 99 so that a success which leaves them untouched fails the zero
    // checks. Capacities stay 0, so the call only reports counts.
    mask.vertexCountOutput = 99;
    mask.indexCountOutput = 99;
    EXPECT_EQ(get_mask(session_, c.view_type, c.view, c.mask_type, c.null_mask ? nullptr : &mask), c.expected)
        << c.what;
    if (c.expected == XR_SUCCESS) {
      EXPECT_EQ(mask.vertexCountOutput, 0u) << c.what;
      EXPECT_EQ(mask.indexCountOutput, 0u) << c.what;
    }
  }
}

}  // namespace
}  // namespace tavrel::testing
