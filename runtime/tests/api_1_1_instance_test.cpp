// What an instance created for OpenXR 1.1 adds, through the library loaded
// as the loader loads it: the interaction profiles of 1.1 with exactly their
// paths, its view configuration type, and xrLocateSpaces. (The Khronos
// loader on this machine creates 1.0 instances only.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "entry_test_support.h"

namespace qvtest {
namespace {

constexpr XrVersion kApi11 = XR_MAKE_VERSION(1, 1, 0);

struct BindingCase {
  const char* profile;
  const char* binding;
  XrResult expected;
};

XrPath PathOf(XrInstance instance, const char* text) {
  XrPath path = XR_NULL_PATH;
  EXPECT_EQ(Proc<PFN_xrStringToPath>(instance, "xrStringToPath")(instance, text, &path), XR_SUCCESS) << text;
  return path;
}

XrAction MakeAction(XrInstance instance, XrActionSet set, const char* name, XrActionType type) {
  XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
  std::strcpy(info.actionName, name);
  std::strcpy(info.localizedActionName, name);
  info.actionType = type;
  XrAction action = XR_NULL_HANDLE;
  EXPECT_EQ(Proc<PFN_xrCreateAction>(instance, "xrCreateAction")(set, &info, &action), XR_SUCCESS);
  return action;
}

TEST(Api11Instance, ProfilesOf11TakeExactlyTheirPaths) {
  const char* touch = "/interaction_profiles/oculus/touch_controller";
  const BindingCase cases[] = {
      {touch, "/user/hand/left/input/grip_surface/pose", XR_SUCCESS},
      {touch, "/user/hand/left/input/palm_ext/pose", XR_ERROR_PATH_UNSUPPORTED},
      {touch, "/user/hand/left/input/trigger/proximity", XR_SUCCESS},
      {touch, "/user/hand/right/input/thumb_resting_surfaces/proximity", XR_SUCCESS},
      {touch, "/user/hand/left/input/thumb_resting_surfaces/touch", XR_ERROR_PATH_UNSUPPORTED},
      {touch, "/user/hand/left/input/trigger/proximity_fb", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/khr/simple_controller", "/user/hand/right/input/grip_surface/pose", XR_SUCCESS},
      {"/interaction_profiles/microsoft/xbox_controller", "/user/gamepad/input/grip_surface/pose",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/meta/touch_plus_controller", "/user/hand/left/input/trigger/proximity", XR_SUCCESS},
      {"/interaction_profiles/meta/touch_plus_controller", "/user/hand/right/input/a/click", XR_SUCCESS},
      {"/interaction_profiles/meta/touch_plus_controller", "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/meta/touch_controller_quest_1_rift_s", "/user/hand/left/input/thumbrest/touch",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/meta/touch_controller_quest_2", "/user/hand/left/input/thumbrest/touch", XR_SUCCESS},
      {"/interaction_profiles/meta/touch_controller_rift_cv1", "/user/hand/left/input/thumb_resting_surfaces/proximity",
       XR_SUCCESS},
      {"/interaction_profiles/meta/touch_pro_controller", "/user/hand/right/output/haptic_thumb", XR_SUCCESS},
      {"/interaction_profiles/meta/touch_pro_controller", "/user/hand/right/input/stylus/force", XR_SUCCESS},
      {"/interaction_profiles/bytedance/pico4_controller", "/user/hand/right/input/menu/click",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/bytedance/pico_neo3_controller", "/user/hand/right/input/menu/click", XR_SUCCESS},
      {"/interaction_profiles/bytedance/pico_g3_controller", "/user/hand/right/output/haptic",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/htc/vive_focus3_controller", "/user/hand/left/input/squeeze/touch", XR_SUCCESS},
      {"/interaction_profiles/htc/vive_cosmos_controller", "/user/hand/left/input/shoulder/click", XR_SUCCESS},
      {"/interaction_profiles/htc/vive_cosmos_controller", "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/hp/mixed_reality_controller", "/user/hand/left/input/x/click", XR_SUCCESS},
      {"/interaction_profiles/ml/ml2_controller", "/user/hand/left/input/trackpad/force", XR_SUCCESS},
      {"/interaction_profiles/ml/ml2_controller", "/user/hand/left/input/trackpad/dpad_up", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/samsung/odyssey_controller", "/user/hand/left/input/trackpad", XR_SUCCESS},
      {"/interaction_profiles/facebook/touch_controller_pro", "/user/hand/left/input/x/click",
       XR_ERROR_PATH_UNSUPPORTED},
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + c.binding);
    XrInstance instance = CreateInstance("profiles", {}, kApi11);
    ASSERT_NE(instance, XR_NULL_HANDLE);
    XrActionSetCreateInfo set_info{XR_TYPE_ACTION_SET_CREATE_INFO};
    std::strcpy(set_info.actionSetName, "rules");
    std::strcpy(set_info.localizedActionSetName, "rules");
    XrActionSet set = XR_NULL_HANDLE;
    ASSERT_EQ(Proc<PFN_xrCreateActionSet>(instance, "xrCreateActionSet")(instance, &set_info, &set), XR_SUCCESS);
    const bool output = std::string(c.binding).find("/output/") != std::string::npos;
    XrActionSuggestedBinding binding{
        MakeAction(instance, set, "a", output ? XR_ACTION_TYPE_VIBRATION_OUTPUT : XR_ACTION_TYPE_BOOLEAN_INPUT),
        PathOf(instance, c.binding)};
    XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
    suggested.interactionProfile = PathOf(instance, c.profile);
    suggested.countSuggestedBindings = 1;
    suggested.suggestedBindings = &binding;
    EXPECT_EQ(Proc<PFN_xrSuggestInteractionProfileBindings>(instance, "xrSuggestInteractionProfileBindings")(
                  instance, &suggested),
              c.expected);
    DestroyInstance(instance);
  }
}

TEST(Api11Instance, TheFoveatedInsetTypeIsDefinedButNotOffered) {
  XrInstance instance = CreateInstance("views", {}, kApi11);
  ASSERT_NE(instance, XR_NULL_HANDLE);
  XrSystemGetInfo get_info{XR_TYPE_SYSTEM_GET_INFO};
  get_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = 0;
  ASSERT_EQ(Proc<PFN_xrGetSystem>(instance, "xrGetSystem")(instance, &get_info, &system), XR_SUCCESS);
  struct Case {
    XrViewConfigurationType type;
    XrResult expected;
  };
  for (const Case c : {Case{XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO_WITH_FOVEATED_INSET,
                            XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED},
                       Case{static_cast<XrViewConfigurationType>(1000037001), XR_ERROR_VALIDATION_FAILURE}}) {
    XrViewConfigurationProperties properties{XR_TYPE_VIEW_CONFIGURATION_PROPERTIES};
    EXPECT_EQ(Proc<PFN_xrGetViewConfigurationProperties>(instance, "xrGetViewConfigurationProperties")(
                  instance, system, c.type, &properties),
              c.expected);
    uint32_t count = 0;
    EXPECT_EQ(Proc<PFN_xrEnumerateViewConfigurationViews>(instance, "xrEnumerateViewConfigurationViews")(
                  instance, system, c.type, 0, &count, nullptr),
              c.expected);
    EXPECT_EQ(Proc<PFN_xrEnumerateEnvironmentBlendModes>(instance, "xrEnumerateEnvironmentBlendModes")(
                  instance, system, c.type, 0, &count, nullptr),
              c.expected);
  }
  DestroyInstance(instance);
}

// The core function, without its extension name: XR_KHR_locate_spaces is
// not enabled (nor offered).
TEST(Api11Instance, LocateSpacesIsCoreWithoutItsExtensionName) {
  XrInstance instance = CreateInstance("locate", {}, kApi11);
  ASSERT_NE(instance, XR_NULL_HANDLE);
  PFN_xrVoidFunction by_khr = nullptr, by_core = nullptr;
  EXPECT_EQ(Runtime().get_proc(instance, "xrLocateSpacesKHR", &by_khr), XR_ERROR_FUNCTION_UNSUPPORTED);
  ASSERT_EQ(Runtime().get_proc(instance, "xrLocateSpaces", &by_core), XR_SUCCESS);
  EXPECT_EQ(by_khr, nullptr);
  EXPECT_NE(by_core, nullptr);
  DestroyInstance(instance);
  XrInstance old = CreateInstance("locate10");
  ASSERT_NE(old, XR_NULL_HANDLE);
  EXPECT_EQ(Runtime().get_proc(old, "xrLocateSpacesKHR", &by_khr), XR_ERROR_FUNCTION_UNSUPPORTED);
  DestroyInstance(old);
}

}  // namespace
}  // namespace qvtest
