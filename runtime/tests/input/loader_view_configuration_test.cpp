// View configuration types through the Khronos loader: a value that is no
// view configuration type at all is invalid input, one the system does not
// offer is unsupported. (What a 1.1 instance adds is tested through the
// entry layer: the loader on this machine creates 1.0 instances only.)
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "loader_session_fixture.h"

namespace tavrel::testing {
namespace {

class LoaderViewConfigurationTest : public LoaderSessionTest {};

struct TypeCase {
  XrViewConfigurationType type;
  XrResult expected;
};

TEST_F(LoaderViewConfigurationTest, UndefinedTypesAreInvalidAndUnofferedOnesUnsupported) {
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
    SCOPED_TRACE(std::to_string(static_cast<int64_t>(c.type)));
    Start({});
    XrViewConfigurationProperties properties{XR_TYPE_VIEW_CONFIGURATION_PROPERTIES};
    EXPECT_EQ(xrGetViewConfigurationProperties(instance_, system_, c.type, &properties), c.expected);
    uint32_t count = 0;
    EXPECT_EQ(xrEnumerateViewConfigurationViews(instance_, system_, c.type, 0, &count, nullptr), c.expected);
    EXPECT_EQ(xrEnumerateEnvironmentBlendModes(instance_, system_, c.type, 0, &count, nullptr), c.expected);
    XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
    begin.primaryViewConfigurationType = c.type;
    EXPECT_EQ(xrBeginSession(session_, &begin), c.expected);
    if (c.expected != XR_SUCCESS) BeginSession();
    XrFrameState frame = RunFrame();
    XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
    locate.viewConfigurationType = c.type;
    locate.displayTime = frame.predictedDisplayTime;
    locate.space = Stage();
    XrViewState view_state{XR_TYPE_VIEW_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    EXPECT_EQ(xrLocateViews(session_, &locate, &view_state, 2, &count, views), c.expected);
    Stop();
  }
}

TEST_F(LoaderViewConfigurationTest, LocateSpacesNeedsA11Instance) {
  Start({});
  PFN_xrVoidFunction function = nullptr;
  EXPECT_EQ(xrGetInstanceProcAddr(instance_, "xrLocateSpacesKHR", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
  EXPECT_EQ(xrGetInstanceProcAddr(instance_, "xrLocateSpaces", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
}

}  // namespace
}  // namespace tavrel::testing
