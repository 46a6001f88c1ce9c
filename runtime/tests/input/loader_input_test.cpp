// The action system behind the Khronos loader: an application suggests
// bindings, attaches, drives every action type through the conformance
// automation functions, reads them back, and gets the documented result
// codes for misuse.
#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <cstring>
#include <string>
#include <vector>

#include <qv/gpu/gpu.h>

namespace {

template <typename Fn>
Fn Get(XrInstance instance, const char* name) {
  PFN_xrVoidFunction function = nullptr;
  EXPECT_EQ(xrGetInstanceProcAddr(instance, name, &function), XR_SUCCESS) << name;
  return reinterpret_cast<Fn>(function);
}

class LoaderInputTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (session_ != XR_NULL_HANDLE) EXPECT_EQ(xrDestroySession(session_), XR_SUCCESS);
    if (instance_ != XR_NULL_HANDLE) EXPECT_EQ(xrDestroyInstance(instance_), XR_SUCCESS);
  }
  void Start(std::vector<const char*> extensions) {
    extensions.push_back("XR_KHR_metal_enable");
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::strcpy(info.applicationInfo.applicationName, "loader-input-test");
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.enabledExtensionNames = extensions.data();
    ASSERT_EQ(xrCreateInstance(&info, &instance_), XR_SUCCESS);
    XrSystemGetInfo system_info{XR_TYPE_SYSTEM_GET_INFO};
    system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    ASSERT_EQ(xrGetSystem(instance_, &system_info, &system_), XR_SUCCESS);
    XrGraphicsRequirementsMetalKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_METAL_KHR};
    ASSERT_EQ(Get<PFN_xrGetMetalGraphicsRequirementsKHR>(instance_, "xrGetMetalGraphicsRequirementsKHR")(
                  instance_, system_, &requirements),
              XR_SUCCESS);
    auto* device = static_cast<qv::gpu::Device*>(requirements.metalDevice);
    queue_ = qv::gpu::Ref<qv::gpu::CommandQueue>::Adopt(device->NewCommandQueue());
    XrGraphicsBindingMetalKHR binding{XR_TYPE_GRAPHICS_BINDING_METAL_KHR};
    binding.commandQueue = queue_.get();
    XrSessionCreateInfo session_info{XR_TYPE_SESSION_CREATE_INFO};
    session_info.next = &binding;
    session_info.systemId = system_;
    ASSERT_EQ(xrCreateSession(instance_, &session_info, &session_), XR_SUCCESS);
  }
  XrPath Path(const char* text) {
    XrPath path = XR_NULL_PATH;
    EXPECT_EQ(xrStringToPath(instance_, text, &path), XR_SUCCESS);
    return path;
  }
  XrAction Action(XrActionSet set, const char* name, XrActionType type, std::vector<XrPath> subactions) {
    XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
    std::strcpy(info.actionName, name);
    std::strcpy(info.localizedActionName, name);
    info.actionType = type;
    info.countSubactionPaths = static_cast<uint32_t>(subactions.size());
    info.subactionPaths = subactions.data();
    XrAction action = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateAction(set, &info, &action), XR_SUCCESS);
    return action;
  }
  XrResult Suggest(const char* profile, std::vector<std::pair<XrAction, const char*>> bindings) {
    std::vector<XrActionSuggestedBinding> list;
    for (auto& [action, path] : bindings) list.push_back({action, Path(path)});
    XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
    suggested.interactionProfile = Path(profile);
    suggested.countSuggestedBindings = static_cast<uint32_t>(list.size());
    suggested.suggestedBindings = list.data();
    return xrSuggestInteractionProfileBindings(instance_, &suggested);
  }

  qv::gpu::Ref<qv::gpu::CommandQueue> queue_;
  XrInstance instance_ = XR_NULL_HANDLE;
  XrSystemId system_ = 0;
  XrSession session_ = XR_NULL_HANDLE;
};

TEST_F(LoaderInputTest, AutomationDrivesEveryActionType) {
  Start({"XR_EXT_conformance_automation"});
  XrPath left = Path("/user/hand/left"), right = Path("/user/hand/right");
  XrActionSetCreateInfo set_info{XR_TYPE_ACTION_SET_CREATE_INFO};
  std::strcpy(set_info.actionSetName, "gameplay");
  std::strcpy(set_info.localizedActionSetName, "Gameplay");
  XrActionSet set = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateActionSet(instance_, &set_info, &set), XR_SUCCESS);
  XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {left, right});
  XrAction throttle = Action(set, "throttle", XR_ACTION_TYPE_FLOAT_INPUT, {left, right});
  XrAction steer = Action(set, "steer", XR_ACTION_TYPE_VECTOR2F_INPUT, {left, right});
  XrAction hold = Action(set, "hold", XR_ACTION_TYPE_POSE_INPUT, {left, right});
  const char* touch = "/interaction_profiles/oculus/touch_controller";
  EXPECT_EQ(Suggest("/interaction_profiles/nobody/nothing", {{fire, "/user/hand/left/input/x/click"}}),
            XR_ERROR_PATH_UNSUPPORTED);
  ASSERT_EQ(Suggest(touch, {{fire, "/user/hand/left/input/x/click"},
                            {throttle, "/user/hand/left/input/trigger/value"},
                            {steer, "/user/hand/left/input/thumbstick"},
                            {hold, "/user/hand/left/input/aim/pose"}}),
            XR_SUCCESS);
  XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
  EXPECT_EQ(xrSyncActions(session_, &sync), XR_ERROR_ACTIONSET_NOT_ATTACHED);
  XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
  attach.countActionSets = 1;
  attach.actionSets = &set;
  ASSERT_EQ(xrAttachSessionActionSets(session_, &attach), XR_SUCCESS);

  auto set_active = Get<PFN_xrSetInputDeviceActiveEXT>(instance_, "xrSetInputDeviceActiveEXT");
  auto set_bool = Get<PFN_xrSetInputDeviceStateBoolEXT>(instance_, "xrSetInputDeviceStateBoolEXT");
  auto set_float = Get<PFN_xrSetInputDeviceStateFloatEXT>(instance_, "xrSetInputDeviceStateFloatEXT");
  auto set_vector = Get<PFN_xrSetInputDeviceStateVector2fEXT>(instance_, "xrSetInputDeviceStateVector2fEXT");
  ASSERT_EQ(set_active(session_, Path(touch), left, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_bool(session_, left, Path("/user/hand/left/input/x/click"), XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_float(session_, left, Path("/user/hand/left/input/trigger/value"), 0.625f), XR_SUCCESS);
  ASSERT_EQ(set_vector(session_, left, Path("/user/hand/left/input/thumbstick"), XrVector2f{-1.0f, 0.5f}), XR_SUCCESS);
  EXPECT_EQ(set_float(session_, Path("/user/gamepad"), Path("/user/gamepad/input/trigger/value"), 1.0f),
            XR_ERROR_PATH_UNSUPPORTED);
  ASSERT_EQ(xrSyncActions(session_, &sync), XR_SUCCESS);

  XrInteractionProfileState profile{XR_TYPE_INTERACTION_PROFILE_STATE};
  ASSERT_EQ(xrGetCurrentInteractionProfile(session_, left, &profile), XR_SUCCESS);
  EXPECT_EQ(profile.interactionProfile, Path(touch));

  XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
  get.action = fire;
  get.subactionPath = left;
  XrActionStateBoolean b{XR_TYPE_ACTION_STATE_BOOLEAN};
  ASSERT_EQ(xrGetActionStateBoolean(session_, &get, &b), XR_SUCCESS);
  EXPECT_TRUE(b.isActive);
  EXPECT_TRUE(b.currentState);
  EXPECT_TRUE(b.changedSinceLastSync);
  get.action = throttle;
  XrActionStateFloat f{XR_TYPE_ACTION_STATE_FLOAT};
  ASSERT_EQ(xrGetActionStateFloat(session_, &get, &f), XR_SUCCESS);
  EXPECT_FLOAT_EQ(f.currentState, 0.625f);
  EXPECT_EQ(xrGetActionStateBoolean(session_, &get, &b), XR_ERROR_ACTION_TYPE_MISMATCH);
  get.action = steer;
  XrActionStateVector2f v{XR_TYPE_ACTION_STATE_VECTOR2F};
  ASSERT_EQ(xrGetActionStateVector2f(session_, &get, &v), XR_SUCCESS);
  EXPECT_FLOAT_EQ(v.currentState.x, -1.0f);
  EXPECT_FLOAT_EQ(v.currentState.y, 0.5f);
  get.action = hold;
  XrActionStatePose p{XR_TYPE_ACTION_STATE_POSE};
  ASSERT_EQ(xrGetActionStatePose(session_, &get, &p), XR_SUCCESS);
  EXPECT_TRUE(p.isActive);
  get.subactionPath = Path("/user/gamepad");
  EXPECT_EQ(xrGetActionStatePose(session_, &get, &p), XR_ERROR_PATH_UNSUPPORTED);

  // The right hand has no simulated device and no client: inactive.
  get.action = fire;
  get.subactionPath = right;
  ASSERT_EQ(xrGetActionStateBoolean(session_, &get, &b), XR_SUCCESS);
  EXPECT_FALSE(b.isActive);

  XrBoundSourcesForActionEnumerateInfo bound{XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO};
  bound.action = throttle;
  uint32_t count = 0;
  ASSERT_EQ(xrEnumerateBoundSourcesForAction(session_, &bound, 0, &count, nullptr), XR_SUCCESS);
  ASSERT_EQ(count, 1u);
  XrPath source = XR_NULL_PATH;
  ASSERT_EQ(xrEnumerateBoundSourcesForAction(session_, &bound, 1, &count, &source), XR_SUCCESS);
  EXPECT_EQ(source, Path("/user/hand/left/input/trigger/value"));
  XrInputSourceLocalizedNameGetInfo name_info{XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO};
  name_info.sourcePath = source;
  name_info.whichComponents = XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT | XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT;
  char name[64] = {};
  ASSERT_EQ(xrGetInputSourceLocalizedName(session_, &name_info, sizeof(name), &count, name), XR_SUCCESS);
  EXPECT_STREQ(name, "Left Hand Trigger");
}

TEST_F(LoaderInputTest, HandTrackingNeedsItsExtension) {
  Start({});
  PFN_xrVoidFunction function = nullptr;
  EXPECT_EQ(xrGetInstanceProcAddr(instance_, "xrCreateHandTrackerEXT", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
  EXPECT_EQ(xrGetInstanceProcAddr(instance_, "xrSetInputDeviceActiveEXT", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
}

}  // namespace
