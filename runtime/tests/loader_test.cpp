// The runtime behind the Khronos OpenXR loader, found through the manifest
// named by XR_RUNTIME_JSON.
#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Uses the two-call pattern: the first call asks only for the count, and the second fills that
// many elements. Each element is pre-stamped with its structure type. Failures are `EXPECT`, not
// `ASSERT`, because `ASSERT` cannot return a value from a non-void helper.
std::vector<std::string> ExtensionNames() {
  uint32_t count = 0;
  EXPECT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), XR_SUCCESS);
  std::vector<XrExtensionProperties> properties(count, {XR_TYPE_EXTENSION_PROPERTIES});
  EXPECT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, properties.data()), XR_SUCCESS);
  std::vector<std::string> names;
  for (const auto& p : properties) names.push_back(p.extensionName);
  return names;
}

// The runtime's extensions among what the loader reports (the loader may add
// its own, such as debug utils, which the runtime also offers).
std::set<std::string> RuntimeExtensionSet() {
  // The set ignores order. The size checks on the raw list elsewhere show that no name is reported
  // twice.
  auto names = ExtensionNames();
  return std::set<std::string>(names.begin(), names.end());
}

// The create-info is zero-initialised, so copying at most size minus one bytes always leaves a
// terminating zero. The `extensions` vector is taken by value and outlives the call, which keeps
// `enabledExtensionNames` valid. Any result other than `XR_SUCCESS` yields a null handle, with the
// reason left in `result_out`.
XrInstance Create(const char* app, std::vector<const char*> extensions = {},
                  XrResult* result_out = nullptr) {
  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  std::strncpy(info.applicationInfo.applicationName, app, XR_MAX_APPLICATION_NAME_SIZE - 1);
  std::strncpy(info.applicationInfo.engineName, "loader-test", XR_MAX_ENGINE_NAME_SIZE - 1);
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.enabledExtensionNames = extensions.empty() ? nullptr : extensions.data();
  XrInstance instance = XR_NULL_HANDLE;
  XrResult result = xrCreateInstance(&info, &instance);
  if (result_out) *result_out = result;
  return result == XR_SUCCESS ? instance : XR_NULL_HANDLE;
}

// Destroys the instance at scope end, also when a check fails half-way.
struct ScopedInstance {
  explicit ScopedInstance(XrInstance h) : handle(h) {}
  // A null handle, as from a failed `Create`, is skipped, so no destroy is issued for an instance
  // that never existed.
  ~ScopedInstance() {
    if (handle != XR_NULL_HANDLE) {
      EXPECT_EQ(xrDestroyInstance(handle), XR_SUCCESS);
    }
  }
  XrInstance handle;
};

class Switches : public ::testing::Test {
 protected:
  // Restores depth on and foveation off after each test of this fixture, whether it passed or
  // failed. This matches what the first check below treats as the default.
  void TearDown() override {
    ::setenv("KEST_ENABLE_DEPTH_EXT", "1", 1);
    ::unsetenv("KEST_ENABLE_FOVEATION_EXT");
  }
};

// Thirteen names, the set the test expects when both optional switches are off.
const std::set<std::string> kAlways = {"XR_KHR_metal_enable",
                                     "XR_KHRX2_metal_enable",
                                     "XR_EXT_hand_tracking",
                                     "XR_EXT_conformance_automation",
                                     "XR_EXT_hand_interaction",
                                     "XR_EXT_debug_utils",
                                     "XR_META_touch_controller_plus",
                                     "XR_KHR_vulkan_enable",
                                     "XR_KHR_vulkan_enable2",
                                     "XR_EXT_local_floor",
                                     "XR_EXT_palm_pose",
                                     "XR_KHR_visibility_mask",
                                     "XR_KHR_composition_layer_cylinder"};

TEST_F(Switches, ExtensionCountsFollowTheEnvironment) {
  // Nothing set by the test environment: the load-time defaults add depth.
  std::set<std::string> with_depth = kAlways;
  with_depth.insert("XR_KHR_composition_layer_depth");
  EXPECT_EQ(RuntimeExtensionSet(), with_depth);
  // Fourteen entries: the thirteen in `kAlways` plus the depth layer.
  EXPECT_EQ(ExtensionNames().size(), 14u);

  ::setenv("KEST_ENABLE_DEPTH_EXT", "0", 1);
  // The test expects the runtime to read the variable again on each enumeration, so the change
  // shows without a new process.
  EXPECT_EQ(RuntimeExtensionSet(), kAlways);
  EXPECT_EQ(ExtensionNames().size(), 13u);

  ::setenv("KEST_ENABLE_DEPTH_EXT", "1", 1);
  ::setenv("KEST_ENABLE_FOVEATION_EXT", "1", 1);
  std::set<std::string> with_foveation = with_depth;
  with_foveation.insert({"XR_FB_swapchain_update_state", "XR_FB_foveation", "XR_FB_foveation_configuration"});
  EXPECT_EQ(RuntimeExtensionSet(), with_foveation);
  // Seventeen entries: fourteen plus the three foveation-related names.
  EXPECT_EQ(ExtensionNames().size(), 17u);
}

TEST(Loader, InstanceSystemAndViews) {
  ScopedInstance instance(Create("loader-app"));
  ASSERT_NE(instance.handle, XR_NULL_HANDLE);

  XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES};
  ASSERT_EQ(xrGetInstanceProperties(instance.handle, &properties), XR_SUCCESS);
  EXPECT_STREQ(properties.runtimeName, "Tavrel Runtime");
  EXPECT_EQ(properties.runtimeVersion, XR_MAKE_VERSION(0, 1, 0));

  XrSystemGetInfo get_info{XR_TYPE_SYSTEM_GET_INFO};
  get_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  ASSERT_EQ(xrGetSystem(instance.handle, &get_info, &system), XR_SUCCESS);
  // The head-mounted system is expected to have id 1.
  EXPECT_EQ(system, 1u);
  XrSystemProperties system_properties{XR_TYPE_SYSTEM_PROPERTIES};
  ASSERT_EQ(xrGetSystemProperties(instance.handle, system, &system_properties), XR_SUCCESS);
  EXPECT_STREQ(system_properties.systemName, "Tavrel Runtime");

  uint32_t count = 0;
  ASSERT_EQ(xrEnumerateViewConfigurations(instance.handle, system, 0, &count, nullptr), XR_SUCCESS);
  // Exactly one view configuration is offered, so a capacity of one suffices in the next call.
  ASSERT_EQ(count, 1u);
  XrViewConfigurationType type{};
  ASSERT_EQ(xrEnumerateViewConfigurations(instance.handle, system, 1, &count, &type), XR_SUCCESS);
  EXPECT_EQ(type, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO);
  std::vector<XrViewConfigurationView> views(2, {XR_TYPE_VIEW_CONFIGURATION_VIEW});
  // Primary stereo has two views. Index 1 is the second eye, and both are expected to recommend
  // the same size.
  ASSERT_EQ(xrEnumerateViewConfigurationViews(instance.handle, system, type, 2, &count, views.data()), XR_SUCCESS);
  EXPECT_EQ(views[1].recommendedImageRectWidth, 1520u);
  EXPECT_EQ(views[1].recommendedImageRectHeight, 1424u);
  XrEnvironmentBlendMode mode{};
  ASSERT_EQ(xrEnumerateEnvironmentBlendModes(instance.handle, system, type, 1, &count, &mode), XR_SUCCESS);
  EXPECT_EQ(mode, XR_ENVIRONMENT_BLEND_MODE_OPAQUE);

  XrPath path = XR_NULL_PATH;
  ASSERT_EQ(xrStringToPath(instance.handle, "/user/hand/right", &path), XR_SUCCESS);
  char buffer[XR_MAX_PATH_LENGTH];
  ASSERT_EQ(xrPathToString(instance.handle, path, sizeof(buffer), &count, buffer), XR_SUCCESS);
  EXPECT_STREQ(buffer, "/user/hand/right");
  // A path ending in a slash is rejected as malformed rather than stored.
  EXPECT_EQ(xrStringToPath(instance.handle, "/user/hand/", &path), XR_ERROR_PATH_FORMAT_INVALID);

  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  // A fresh instance has no queued events.
  EXPECT_EQ(xrPollEvent(instance.handle, &event), XR_EVENT_UNAVAILABLE);

  char name[XR_MAX_RESULT_STRING_SIZE];
  ASSERT_EQ(xrResultToString(instance.handle, XR_ERROR_HANDLE_INVALID, name), XR_SUCCESS);
  EXPECT_STREQ(name, "XR_ERROR_HANDLE_INVALID");
}

TEST(Loader, ProcAddressGating) {
  {
    ScopedInstance plain(Create("gating-plain"));
    ASSERT_NE(plain.handle, XR_NULL_HANDLE);
    PFN_xrVoidFunction function = nullptr;
    // Only failure and a null output are required here, not a particular code, since the loader
    // handles this entry point itself.
    EXPECT_NE(xrGetInstanceProcAddr(plain.handle, "xrCreateDebugUtilsMessengerEXT", &function), XR_SUCCESS);
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(xrGetInstanceProcAddr(plain.handle, "xrSetDebugUtilsObjectNameEXT", &function),
              XR_ERROR_FUNCTION_UNSUPPORTED);
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(xrGetInstanceProcAddr(plain.handle, "xrNotARealFunction", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
    // Core functions resolve without any extension enabled.
    EXPECT_EQ(xrGetInstanceProcAddr(plain.handle, "xrGetSystem", &function), XR_SUCCESS);
    EXPECT_NE(function, nullptr);
  }
  ScopedInstance debug(Create("gating-debug", {"XR_EXT_debug_utils"}));
  ASSERT_NE(debug.handle, XR_NULL_HANDLE);
  PFN_xrVoidFunction function = nullptr;
  // Enabling the extension at creation is what unlocks its functions.
  EXPECT_EQ(xrGetInstanceProcAddr(debug.handle, "xrSetDebugUtilsObjectNameEXT", &function), XR_SUCCESS);
  EXPECT_NE(function, nullptr);
}

struct Counter {
  int calls = 0;
  std::string last;
};

// Counts each delivery and keeps the last message, storing a null message as an empty string.
// Returning `XR_FALSE` is the value the callback contract expects.
XrBool32 XRAPI_CALL CountMessage(XrDebugUtilsMessageSeverityFlagsEXT, XrDebugUtilsMessageTypeFlagsEXT,
                                 const XrDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  auto* counter = static_cast<Counter*>(user);
  ++counter->calls;
  counter->last = data->message ? data->message : "";
  return XR_FALSE;
}

TEST(Loader, DebugUtilsMessenger) {
  ScopedInstance instance(Create("debug-messenger", {"XR_EXT_debug_utils"}));
  ASSERT_NE(instance.handle, XR_NULL_HANDLE);
  PFN_xrCreateDebugUtilsMessengerEXT create = nullptr;
  PFN_xrDestroyDebugUtilsMessengerEXT destroy = nullptr;
  PFN_xrSubmitDebugUtilsMessageEXT submit = nullptr;
  ASSERT_EQ(xrGetInstanceProcAddr(instance.handle, "xrCreateDebugUtilsMessengerEXT",
                                  reinterpret_cast<PFN_xrVoidFunction*>(&create)),
            XR_SUCCESS);
  ASSERT_EQ(xrGetInstanceProcAddr(instance.handle, "xrDestroyDebugUtilsMessengerEXT",
                                  reinterpret_cast<PFN_xrVoidFunction*>(&destroy)),
            XR_SUCCESS);
  ASSERT_EQ(xrGetInstanceProcAddr(instance.handle, "xrSubmitDebugUtilsMessageEXT",
                                  reinterpret_cast<PFN_xrVoidFunction*>(&submit)),
            XR_SUCCESS);
  Counter counter;
  XrDebugUtilsMessengerCreateInfoEXT info{XR_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  info.messageSeverities = XR_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageTypes = XR_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
  info.userCallback = &CountMessage;
  info.userData = &counter;
  XrDebugUtilsMessengerEXT messenger = XR_NULL_HANDLE;
  ASSERT_EQ(create(instance.handle, &info, &messenger), XR_SUCCESS);
  XrDebugUtilsMessengerCallbackDataEXT data{XR_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
  data.messageId = "loader-test";
  data.functionName = "DebugUtilsMessenger";
  data.message = "through the loader";
  ASSERT_EQ(submit(instance.handle, XR_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                   XR_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, &data),
            XR_SUCCESS);
  // At least one delivery is required, since the exact number of deliveries through loader and
  // runtime is not pinned.
  EXPECT_GE(counter.calls, 1);
  EXPECT_EQ(counter.last, "through the loader");
  int before = counter.calls;
  ASSERT_EQ(submit(instance.handle, XR_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT,
                   XR_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, &data),
            XR_SUCCESS);
  // The messenger subscribed to error severity only, so an info message must not reach the
  // callback.
  EXPECT_EQ(counter.calls, before) << "severity filtered";
  EXPECT_EQ(destroy(messenger), XR_SUCCESS);
}

TEST(Loader, BadInput) {
  XrInstance instance = XR_NULL_HANDLE;
  EXPECT_NE(xrCreateInstance(nullptr, &instance), XR_SUCCESS);
  XrResult result = XR_SUCCESS;
  EXPECT_EQ(Create("bad-ext", {"XR_KHR_no_such_extension"}, &result), XR_NULL_HANDLE);
  EXPECT_EQ(result, XR_ERROR_EXTENSION_NOT_PRESENT);

  ScopedInstance live(Create("bad-input"));
  ASSERT_NE(live.handle, XR_NULL_HANDLE);
  // A second instance is refused while `live` exists.
  EXPECT_EQ(Create("second"), XR_NULL_HANDLE);
  XrSystemGetInfo get_info{XR_TYPE_SYSTEM_GET_INFO};
  get_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  EXPECT_NE(xrGetSystem(live.handle, &get_info, nullptr), XR_SUCCESS);
  XrSystemProperties properties{XR_TYPE_SYSTEM_PROPERTIES};
  // System id 1 is invalid until `xrGetSystem` has been called on this instance.
  EXPECT_EQ(xrGetSystemProperties(live.handle, 1, &properties), XR_ERROR_SYSTEM_INVALID);
  ASSERT_EQ(xrGetSystem(live.handle, &get_info, &system), XR_SUCCESS);
  EXPECT_NE(xrPollEvent(live.handle, nullptr), XR_SUCCESS);
  uint32_t count = 0;
  // A path value that was never produced by `xrStringToPath` must be reported as invalid.
  EXPECT_EQ(xrPathToString(live.handle, 0x7FFFFFFF, 0, &count, nullptr), XR_ERROR_PATH_INVALID);
  // Only primary stereo is supported, so mono is refused even for a count query.
  EXPECT_EQ(xrEnumerateViewConfigurationViews(live.handle, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 0, &count,
                                              nullptr),
            XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  // A handle the loader never saw.
  auto unknown = reinterpret_cast<XrInstance>(static_cast<uintptr_t>(0x5A5A5A));
  // The loader rejects this handle before any runtime code runs.
  EXPECT_EQ(xrGetSystem(unknown, &get_info, &system), XR_ERROR_HANDLE_INVALID);
}

TEST(Loader, DisabledRuntimeIsRefused) {
  // Requires `XDG_CONFIG_HOME` to be set; a null from `getenv` here would not form a path.
  const fs::path dir = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tavrel";
  fs::create_directories(dir);
  const fs::path toml = dir / "tavrel-runtime.toml";
  std::ofstream(toml) << "# switched off by the test\nruntime_enabled = no\n";
  // Dating the file ten seconds ahead makes its write time differ from any earlier copy's, even
  // within the file system's time resolution.
  fs::last_write_time(toml, fs::file_time_type::clock::now() + 10s);
  XrResult result = XR_SUCCESS;
  // Polls for at most 40 × 100 ms = 4 s until the runtime notices the switch. Each instance that
  // still succeeds is destroyed first, because only one may be live at a time.
  for (int attempt = 0; attempt < 40; ++attempt) {
    XrInstance instance = Create("disabled", {}, &result);
    if (instance == XR_NULL_HANDLE) break;
    xrDestroyInstance(instance);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(result, XR_ERROR_RUNTIME_UNAVAILABLE);
  // Removing the file must turn the runtime back on. The second loop waits up to four seconds for
  // that, so later tests find it enabled.
  fs::remove(toml);
  for (int attempt = 0; attempt < 40 && result != XR_SUCCESS; ++attempt) {
    std::this_thread::sleep_for(100ms);
    XrInstance instance = Create("enabled-again", {}, &result);
    if (instance != XR_NULL_HANDLE) xrDestroyInstance(instance);
  }
  EXPECT_EQ(result, XR_SUCCESS);
}

}  // namespace
