/*
 * Checks the function table the loaded runtime hands out through its instance-proc-address entry
 * point, and the extension list it enumerates. The extension list depends on two environment
 * switches, KEST_ENABLE_DEPTH_EXT and KEST_ENABLE_FOVEATION_EXT; the ExtensionSwitches fixture
 * resets both after each test that changes them. With a null instance every known name resolves
 * with no extension gating. With a live instance, an extension's functions resolve only if that
 * instance enabled the extension, and handles of the wrong kind or already destroyed are refused.
 * Instances come from the shared support helpers, which allow one live instance at a time.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry_test_support.h"

namespace qvtest {
namespace {

// Names that must resolve with XR_SUCCESS and a non-null pointer both for the null instance and
// for an instance that enabled no extensions.
const char* const kAlwaysPresent[] = {"xrGetInstanceProcAddr",
                                      "xrEnumerateInstanceExtensionProperties",
                                      "xrEnumerateApiLayerProperties",
                                      "xrResultToString",
                                      "xrStructureTypeToString",
                                      "xrCreateInstance",
                                      "xrDestroyInstance",
                                      "xrGetInstanceProperties",
                                      "xrGetSystem",
                                      "xrGetSystemProperties",
                                      "xrPollEvent",
                                      "xrStringToPath",
                                      "xrPathToString",
                                      "xrEnumerateViewConfigurations",
                                      "xrGetViewConfigurationProperties",
                                      "xrEnumerateViewConfigurationViews",
                                      "xrEnumerateEnvironmentBlendModes"};

// The XR_EXT_debug_utils functions: resolvable with a null instance, but gated on an instance by
// whether it enabled that extension.
const char* const kDebugUtilsFunctions[] = {"xrSetDebugUtilsObjectNameEXT",
                                            "xrCreateDebugUtilsMessengerEXT",
                                            "xrDestroyDebugUtilsMessengerEXT",
                                            "xrSubmitDebugUtilsMessageEXT",
                                            "xrSessionBeginDebugUtilsLabelRegionEXT",
                                            "xrSessionEndDebugUtilsLabelRegionEXT",
                                            "xrSessionInsertDebugUtilsLabelEXT"};

// Returns the raw result and leaves the pointer to the caller, unlike Proc, which also fails the
// test on any result but XR_SUCCESS.
XrResult Resolve(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  return Runtime().get_proc(instance, name, function);
}

// Lists extension names by the two-call idiom: the first call asks only for the count, the second
// fills an array of exactly that size. The result follows the environment switches as they are at
// the moment of the call.
std::vector<std::string> ExtensionNames() {
  auto enumerate =
      Proc<PFN_xrEnumerateInstanceExtensionProperties>(XR_NULL_HANDLE, "xrEnumerateInstanceExtensionProperties");
  uint32_t count = 0;
  EXPECT_EQ(enumerate(nullptr, 0, &count, nullptr), XR_SUCCESS);
  // Each element is given its structure type before the fill call, since the runtime expects typed
  // output structures.
  std::vector<XrExtensionProperties> properties(count, {XR_TYPE_EXTENSION_PROPERTIES});
  EXPECT_EQ(enumerate(nullptr, count, &count, properties.data()), XR_SUCCESS);
  std::vector<std::string> names;
  for (const auto& p : properties) names.push_back(p.extensionName);
  return names;
}

// Restores the two switches after a test changed them.
class ExtensionSwitches : public ::testing::Test {
 protected:
  // The depth switch is set back to on rather than removed, so later tests see the same
  // 14-extension list that a fresh process gets.
  void TearDown() override {
    ::setenv("KEST_ENABLE_DEPTH_EXT", "1", 1);  // what the load-time defaults set
    ::unsetenv("KEST_ENABLE_FOVEATION_EXT");
  }
};

// The default list is the 13 base extensions plus depth, which the library's load step switches on
// by setting its environment variable.
TEST_F(ExtensionSwitches, LoadTimeDefaultsOfferDepth) {
  // The null check comes first because every following call goes through get_proc.
  ASSERT_NE(Runtime().get_proc, nullptr);
  ASSERT_STREQ(std::getenv("KEST_ENABLE_DEPTH_EXT"), "1") << "filled at library load";
  auto names = ExtensionNames();
  EXPECT_EQ(names.size(), 14u);
  // Index 7 holds depth because it follows the first seven base entries, ending with
  // XR_META_touch_controller_plus.
  EXPECT_EQ(names[7], "XR_KHR_composition_layer_depth");
}

// With depth off and foveation unset, only the base list remains, in this fixed order; the depth
// and foveation entries, when present, fall between XR_META_touch_controller_plus and
// XR_KHR_vulkan_enable.
TEST_F(ExtensionSwitches, DepthOffGivesThirteenInOrder) {
  ::setenv("KEST_ENABLE_DEPTH_EXT", "0", 1);
  EXPECT_EQ(ExtensionNames(),
            (std::vector<std::string>{"XR_KHR_metal_enable", "XR_KHRX2_metal_enable", "XR_EXT_hand_tracking",
                                      "XR_EXT_conformance_automation", "XR_EXT_hand_interaction",
                                      "XR_EXT_debug_utils", "XR_META_touch_controller_plus", "XR_KHR_vulkan_enable",
                                      "XR_KHR_vulkan_enable2", "XR_EXT_local_floor", "XR_EXT_palm_pose",
                                      "XR_KHR_visibility_mask", "XR_KHR_composition_layer_cylinder"}));
}

// A depth value of "1yes" still counts as on. Foveation adds three entries, so 13 base + 1 depth +
// 3 foveation gives 17.
TEST_F(ExtensionSwitches, BothOnGiveSeventeenWithVersions) {
  ::setenv("KEST_ENABLE_DEPTH_EXT", "1yes", 1);
  ::setenv("KEST_ENABLE_FOVEATION_EXT", "1", 1);
  auto enumerate =
      Proc<PFN_xrEnumerateInstanceExtensionProperties>(XR_NULL_HANDLE, "xrEnumerateInstanceExtensionProperties");
  uint32_t count = 0;
  ASSERT_EQ(enumerate(nullptr, 0, &count, nullptr), XR_SUCCESS);
  // The count comes from the size-query call alone, before any array is passed.
  ASSERT_EQ(count, 17u);
  std::vector<XrExtensionProperties> properties(17, {XR_TYPE_EXTENSION_PROPERTIES});
  ASSERT_EQ(enumerate(nullptr, 17, &count, properties.data()), XR_SUCCESS);
  // Expected name and version for each slot, in enumeration order.
  const std::pair<const char*, uint32_t> expected[] = {
      {"XR_KHR_metal_enable", 3},           {"XR_KHRX2_metal_enable", 3},   {"XR_EXT_hand_tracking", 4},
      {"XR_EXT_conformance_automation", 3}, {"XR_EXT_hand_interaction", 2}, {"XR_EXT_debug_utils", 5},
      {"XR_META_touch_controller_plus", 1}, {"XR_KHR_composition_layer_depth", 6},
      {"XR_FB_swapchain_update_state", 3},  {"XR_FB_foveation", 1},         {"XR_FB_foveation_configuration", 1},
      {"XR_KHR_vulkan_enable", 10},         {"XR_KHR_vulkan_enable2", 4},   {"XR_EXT_local_floor", 1},
      {"XR_EXT_palm_pose", 3},              {"XR_KHR_visibility_mask", 2},  {"XR_KHR_composition_layer_cylinder", 4}};
  for (size_t i = 0; i < 17; ++i) {
    EXPECT_STREQ(properties[i].extensionName, expected[i].first);
    EXPECT_EQ(properties[i].extensionVersion, expected[i].second) << expected[i].first;
    // The runtime must leave type and next as the caller set them: type unchanged and next still
    // null.
    EXPECT_EQ(properties[i].type, XR_TYPE_EXTENSION_PROPERTIES);
    EXPECT_EQ(properties[i].next, nullptr);
  }
}

// Covers the two-call rules, using the default 14-extension list.
TEST_F(ExtensionSwitches, TwoCallRules) {
  auto enumerate =
      Proc<PFN_xrEnumerateInstanceExtensionProperties>(XR_NULL_HANDLE, "xrEnumerateInstanceExtensionProperties");
  uint32_t count = 0;
  std::vector<XrExtensionProperties> properties(4, {XR_TYPE_EXTENSION_PROPERTIES});
  // A capacity of 4 is below the 14 available, so the call fails but still reports the count
  // needed.
  EXPECT_EQ(enumerate(nullptr, 4, &count, properties.data()), XR_ERROR_SIZE_INSUFFICIENT);
  EXPECT_EQ(count, 14u);
  // A null count output is rejected even when no array is passed.
  EXPECT_EQ(enumerate(nullptr, 0, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
  // A nonzero capacity with a null array is rejected, unlike a zero capacity, which is a size
  // query.
  EXPECT_EQ(enumerate(nullptr, 20, &count, nullptr), XR_ERROR_VALIDATION_FAILURE);

  auto layers = Proc<PFN_xrEnumerateApiLayerProperties>(XR_NULL_HANDLE, "xrEnumerateApiLayerProperties");
  // Preset to a nonzero value so the test can see the runtime overwrite it with zero layers.
  count = 99;
  EXPECT_EQ(layers(0, &count, nullptr), XR_SUCCESS);
  EXPECT_EQ(count, 0u);
  // As with extensions, a null count output is a validation failure.
  EXPECT_EQ(layers(0, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
}

// With XR_NULL_HANDLE no extension gating applies, so the debug-utils names resolve even though no
// instance enabled them.
TEST(Dispatch, NullInstanceResolvesEveryNameUngated) {
  PFN_xrVoidFunction function = nullptr;
  for (const char* name : kAlwaysPresent) {
    EXPECT_EQ(Resolve(XR_NULL_HANDLE, name, &function), XR_SUCCESS) << name;
    EXPECT_NE(function, nullptr) << name;
  }
  // Only the result is checked here; the pointer check is made for the always-present names above.
  for (const char* name : kDebugUtilsFunctions) {
    EXPECT_EQ(Resolve(XR_NULL_HANDLE, name, &function), XR_SUCCESS) << name;
  }
}

// Covers argument checks in order: null name or null output pointer, then unknown names, then an
// instance handle the runtime never issued.
TEST(Dispatch, BadArgumentsAndUnknownNames) {
  // Preset to a non-null value so the test can tell whether a failing lookup clears the output.
  PFN_xrVoidFunction function = reinterpret_cast<PFN_xrVoidFunction>(&Resolve);
  EXPECT_EQ(Resolve(XR_NULL_HANDLE, nullptr, &function), XR_ERROR_VALIDATION_FAILURE);
  EXPECT_EQ(Resolve(XR_NULL_HANDLE, "xrCreateInstance", nullptr), XR_ERROR_VALIDATION_FAILURE);
  EXPECT_EQ(Resolve(XR_NULL_HANDLE, "xrNoSuchFunction", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
  EXPECT_EQ(function, nullptr) << "cleared before anything else";
  // Lookup is case-sensitive: an all-lowercase spelling of a known name is unknown.
  EXPECT_EQ(Resolve(XR_NULL_HANDLE, "xrcreateinstance", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
  // Real OpenXR functions the runtime does not implement are not offered.
  EXPECT_EQ(Resolve(XR_NULL_HANDLE, "xrCreatePassthroughFB", &function), XR_ERROR_FUNCTION_UNSUPPORTED);

  // An arbitrary handle value that no create call returned.
  auto unknown_instance = reinterpret_cast<XrInstance>(static_cast<uintptr_t>(0xDEAD0000));
  function = reinterpret_cast<PFN_xrVoidFunction>(&Resolve);
  // An unregistered instance fails with a handle error, not a lookup error, and still clears the
  // output.
  EXPECT_EQ(Resolve(unknown_instance, "xrGetSystem", &function), XR_ERROR_HANDLE_INVALID);
  EXPECT_EQ(function, nullptr);
}

// Resolves the same names on a plain instance and on a debug-utils instance to show that gating
// follows the instance's enabled extensions.
TEST(Dispatch, GatesApplyWithAnInstance) {
  XrInstance plain = CreateInstance("gates-plain");
  ASSERT_NE(plain, XR_NULL_HANDLE);
  PFN_xrVoidFunction function = nullptr;
  for (const char* name : kDebugUtilsFunctions) {
    // A refused gated name also leaves the output null.
    EXPECT_EQ(Resolve(plain, name, &function), XR_ERROR_FUNCTION_UNSUPPORTED) << name;
    EXPECT_EQ(function, nullptr);
  }
  for (const char* name : kAlwaysPresent) EXPECT_EQ(Resolve(plain, name, &function), XR_SUCCESS) << name;
  DestroyInstance(plain);

  // A second instance is created only after the first is destroyed, since only one instance may be
  // live at a time.
  XrInstance debug = CreateInstance("gates-debug", {"XR_EXT_debug_utils"});
  ASSERT_NE(debug, XR_NULL_HANDLE);
  for (const char* name : kDebugUtilsFunctions) EXPECT_EQ(Resolve(debug, name, &function), XR_SUCCESS) << name;
  // A destroyed instance's handle is no longer registered.
  DestroyInstance(debug);
  // The handle value is reused after destruction, and the runtime now reports it as invalid.
  EXPECT_EQ(Resolve(debug, "xrGetSystem", &function), XR_ERROR_HANDLE_INVALID);
}

// Handles are checked by kind: a messenger handle cast to an instance, or an instance cast to a
// messenger, is rejected as invalid.
TEST(Dispatch, WrongHandleKindIsNotAnInstance) {
  XrInstance instance = CreateInstance("kinds", {"XR_EXT_debug_utils"});
  ASSERT_NE(instance, XR_NULL_HANDLE);
  auto create = Proc<PFN_xrCreateDebugUtilsMessengerEXT>(instance, "xrCreateDebugUtilsMessengerEXT");
  XrDebugUtilsMessengerCreateInfoEXT info{XR_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  info.messageSeverities = XR_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageTypes = XR_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
  info.userCallback = [](XrDebugUtilsMessageSeverityFlagsEXT, XrDebugUtilsMessageTypeFlagsEXT,
                         const XrDebugUtilsMessengerCallbackDataEXT*, void*) -> XrBool32 { return XR_FALSE; };
  XrDebugUtilsMessengerEXT messenger = XR_NULL_HANDLE;
  ASSERT_EQ(create(instance, &info, &messenger), XR_SUCCESS);
  // Same bits, wrong type: the runtime must not accept this as an instance.
  auto as_instance = reinterpret_cast<XrInstance>(messenger);

  PFN_xrVoidFunction function = nullptr;
  EXPECT_EQ(Resolve(as_instance, "xrGetSystem", &function), XR_ERROR_HANDLE_INVALID);
  auto get_system = Proc<PFN_xrGetSystem>(instance, "xrGetSystem");
  XrSystemGetInfo system_info{XR_TYPE_SYSTEM_GET_INFO};
  system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = 0;
  // The xrGetSystem call itself, and not only the lookup, rejects the non-instance handle.
  EXPECT_EQ(get_system(as_instance, &system_info, &system), XR_ERROR_HANDLE_INVALID);
  auto destroy_instance = Proc<PFN_xrDestroyInstance>(instance, "xrDestroyInstance");
  // Destroying the messenger through xrDestroyInstance fails, so the messenger stays alive for the
  // calls below.
  EXPECT_EQ(destroy_instance(as_instance), XR_ERROR_HANDLE_INVALID);
  auto destroy_messenger = Proc<PFN_xrDestroyDebugUtilsMessengerEXT>(instance, "xrDestroyDebugUtilsMessengerEXT");
  // An instance handle passed to the messenger destroy call is refused, and the instance stays
  // usable.
  EXPECT_EQ(destroy_messenger(reinterpret_cast<XrDebugUtilsMessengerEXT>(instance)), XR_ERROR_HANDLE_INVALID);
  EXPECT_EQ(destroy_messenger(messenger), XR_SUCCESS);
  // A second destroy of the same messenger fails because its handle is already unregistered.
  EXPECT_EQ(destroy_messenger(messenger), XR_ERROR_HANDLE_INVALID);
  DestroyInstance(instance);
}

// Expects the foveation probe line once per process, naming the first foveation function
// requested. Both stdout and stderr are captured because the line may go to either.
TEST(Dispatch, FoveationProbeLoggedOnce) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  PFN_xrVoidFunction function = nullptr;
  // The first foveation-family lookup is what writes the probe line; the second must not write it
  // again.
  Resolve(XR_NULL_HANDLE, "xrCreateFoveationProfileFB", &function);
  Resolve(XR_NULL_HANDLE, "xrUpdateSwapchainFB", &function);
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // Prefix of the probe line, ending just before the quoted function name.
  const std::string probe = "[Server] kest-9d-fovprobe: UE requested foveation function '";
  size_t first = out.find(probe);
  ASSERT_NE(first, std::string::npos) << out;
  // A search starting after the first match must find nothing.
  EXPECT_EQ(out.find(probe, first + 1), std::string::npos) << "logged twice";
  EXPECT_NE(out.find(probe + "xrCreateFoveationProfileFB'"), std::string::npos);
}

// Checks xrResultToString and xrStructureTypeToString on known, unknown and negative values, plus
// their handle and buffer checks.
TEST(Names, ResultAndStructureTypeStrings) {
  XrInstance instance = CreateInstance("names");
  ASSERT_NE(instance, XR_NULL_HANDLE);
  auto result_to_string = Proc<PFN_xrResultToString>(instance, "xrResultToString");
  auto type_to_string = Proc<PFN_xrStructureTypeToString>(instance, "xrStructureTypeToString");
  char buffer[XR_MAX_RESULT_STRING_SIZE];
  // An unknown negative result is written as XR_UNKNOWN_FAILURE_ followed by its number.
  ASSERT_EQ(result_to_string(instance, static_cast<XrResult>(-99), buffer), XR_SUCCESS);
  EXPECT_STREQ(buffer, "XR_UNKNOWN_FAILURE_-99");
  ASSERT_EQ(result_to_string(instance, XR_ERROR_PATH_FORMAT_INVALID, buffer), XR_SUCCESS);
  EXPECT_STREQ(buffer, "XR_ERROR_PATH_FORMAT_INVALID");
  // Structure type 0 has a proper name rather than the unknown form.
  ASSERT_EQ(type_to_string(instance, static_cast<XrStructureType>(0), buffer), XR_SUCCESS);
  EXPECT_STREQ(buffer, "XR_TYPE_UNKNOWN");
  // An unlisted type is written as XR_UNKNOWN_STRUCTURE_TYPE_ followed by its number.
  ASSERT_EQ(type_to_string(instance, static_cast<XrStructureType>(999), buffer), XR_SUCCESS);
  EXPECT_STREQ(buffer, "XR_UNKNOWN_STRUCTURE_TYPE_999");
  auto bogus = reinterpret_cast<XrInstance>(static_cast<uintptr_t>(0xBAD));
  EXPECT_EQ(result_to_string(bogus, XR_SUCCESS, buffer), XR_ERROR_HANDLE_INVALID);
  EXPECT_EQ(result_to_string(instance, XR_SUCCESS, nullptr), XR_ERROR_VALIDATION_FAILURE);
  // Both arguments are bad here, and the handle error wins, so the handle is checked before the
  // buffer.
  EXPECT_EQ(type_to_string(bogus, XR_TYPE_UNKNOWN, nullptr), XR_ERROR_HANDLE_INVALID) << "handle checked first";
  DestroyInstance(instance);
}

// Pairs an extension function name with the extension whose enabling makes that name resolvable.
struct ExtensionFunction {
  const char* name;
  const char* extension;  // enabled on the instance for the "on" half
};

// Every function an extension adds, as its extension names it.
const ExtensionFunction kExtensionFunctions[] = {
    {"xrCreateHandTrackerEXT", "XR_EXT_hand_tracking"},
    {"xrDestroyHandTrackerEXT", "XR_EXT_hand_tracking"},
    {"xrLocateHandJointsEXT", "XR_EXT_hand_tracking"},
    {"xrSetInputDeviceActiveEXT", "XR_EXT_conformance_automation"},
    {"xrSetInputDeviceStateBoolEXT", "XR_EXT_conformance_automation"},
    {"xrSetInputDeviceStateFloatEXT", "XR_EXT_conformance_automation"},
    {"xrSetInputDeviceStateVector2fEXT", "XR_EXT_conformance_automation"},
    {"xrSetInputDeviceLocationEXT", "XR_EXT_conformance_automation"},
    {"xrSetDebugUtilsObjectNameEXT", "XR_EXT_debug_utils"},
    {"xrCreateDebugUtilsMessengerEXT", "XR_EXT_debug_utils"},
    {"xrDestroyDebugUtilsMessengerEXT", "XR_EXT_debug_utils"},
    {"xrSubmitDebugUtilsMessageEXT", "XR_EXT_debug_utils"},
    {"xrSessionBeginDebugUtilsLabelRegionEXT", "XR_EXT_debug_utils"},
    {"xrSessionEndDebugUtilsLabelRegionEXT", "XR_EXT_debug_utils"},
    {"xrSessionInsertDebugUtilsLabelEXT", "XR_EXT_debug_utils"},
    {"xrGetMetalGraphicsRequirementsKHR", "XR_KHR_metal_enable"},
    {"xrGetMetalGraphicsRequirementsKHRX2", "XR_KHRX2_metal_enable"},
    {"xrGetVulkanInstanceExtensionsKHR", "XR_KHR_vulkan_enable"},
    {"xrGetVulkanDeviceExtensionsKHR", "XR_KHR_vulkan_enable"},
    {"xrGetVulkanGraphicsDeviceKHR", "XR_KHR_vulkan_enable"},
    {"xrGetVulkanGraphicsRequirementsKHR", "XR_KHR_vulkan_enable"},
    {"xrCreateVulkanInstanceKHR", "XR_KHR_vulkan_enable2"},
    {"xrCreateVulkanDeviceKHR", "XR_KHR_vulkan_enable2"},
    {"xrGetVulkanGraphicsDevice2KHR", "XR_KHR_vulkan_enable2"},
    {"xrGetVulkanGraphicsRequirements2KHR", "XR_KHR_vulkan_enable2"},
    {"xrCreateFoveationProfileFB", "XR_FB_foveation"},
    {"xrDestroyFoveationProfileFB", "XR_FB_foveation"},
    {"xrUpdateSwapchainFB", "XR_FB_swapchain_update_state"},
    {"xrGetSwapchainStateFB", "XR_FB_swapchain_update_state"},
    {"xrGetVisibilityMaskKHR", "XR_KHR_visibility_mask"},
};

// Unlike CreateInstance, this does not record the instance for the leftover-instance listener, so
// each caller destroys its own instance.
XrInstance CreateInstanceWith(const std::vector<const char*>& extensions, XrVersion api) {
  XrInstanceCreateInfo info = MakeCreateInfo("extension-functions", extensions, api);
  XrInstance instance = XR_NULL_HANDLE;
  EXPECT_EQ(Proc<PFN_xrCreateInstance>(XR_NULL_HANDLE, "xrCreateInstance")(&info, &instance), XR_SUCCESS);
  return instance;
}

// Runs after the foveation probe's test: resolving the foveation functions
// writes its one line.
class ExtensionFunctions : public ExtensionSwitches {};

// An extension's function resolves only on an instance that enabled the
// extension, on 1.0 and 1.1 instances alike.
TEST_F(ExtensionFunctions, EachOnlyWithItsExtension) {
  ::setenv("KEST_ENABLE_FOVEATION_EXT", "1", 1);
  // 30 functions × 2 API versions × off/on gives 120 instances, each created and destroyed in
  // turn.
  for (XrVersion api : {XR_MAKE_VERSION(1, 0, 0), XR_MAKE_VERSION(1, 1, 0)}) {
    for (const ExtensionFunction& f : kExtensionFunctions) {
      SCOPED_TRACE(std::string(f.name) + (api == XR_MAKE_VERSION(1, 0, 0) ? " on 1.0" : " on 1.1"));
      for (const bool on : {false, true}) {
        // The off case enables no extension at all, so it shows a function is missing without its
        // extension, not just without any extension.
        const std::vector<const char*> enabled = on ? std::vector<const char*>{f.extension} : std::vector<const char*>{};
        XrInstance instance = CreateInstanceWith(enabled, api);
        ASSERT_NE(instance, XR_NULL_HANDLE);
        PFN_xrVoidFunction function = nullptr;
        // The foveation switch is set above so that the XR_FB extensions are offered and the on
        // instances can be created with them.
        EXPECT_EQ(Runtime().get_proc(instance, f.name, &function), on ? XR_SUCCESS : XR_ERROR_FUNCTION_UNSUPPORTED)
            << (on ? "on" : "off");
        EXPECT_EQ(function != nullptr, on);
        DestroyInstance(instance);
      }
    }
  }
}

// xrLocateSpaces is core from 1.1 on, with no extension; its extension name
// xrLocateSpacesKHR needs XR_KHR_locate_spaces, which is not offered.
TEST_F(ExtensionFunctions, LocateSpacesIsCoreIn11AndItsExtensionNameNeedsTheExtension) {
  struct Case {
    XrVersion api;
    const char* name;
    XrResult expected;
  };
  // xrLocateSpaces resolves only on 1.1; the KHR-suffixed name fails on both versions, since its
  // extension cannot be enabled.
  const Case cases[] = {{XR_MAKE_VERSION(1, 1, 0), "xrLocateSpaces", XR_SUCCESS},
                        {XR_MAKE_VERSION(1, 0, 0), "xrLocateSpaces", XR_ERROR_FUNCTION_UNSUPPORTED},
                        {XR_MAKE_VERSION(1, 1, 0), "xrLocateSpacesKHR", XR_ERROR_FUNCTION_UNSUPPORTED},
                        {XR_MAKE_VERSION(1, 0, 0), "xrLocateSpacesKHR", XR_ERROR_FUNCTION_UNSUPPORTED}};
  for (const Case& c : cases) {
    XrInstance instance = CreateInstanceWith({}, c.api);
    ASSERT_NE(instance, XR_NULL_HANDLE);
    PFN_xrVoidFunction function = nullptr;
    EXPECT_EQ(Runtime().get_proc(instance, c.name, &function), c.expected) << c.name << " " << c.api;
    DestroyInstance(instance);
  }
  // Asking for the unoffered extension makes instance creation itself fail.
  const std::vector<const char*> extension = {"XR_KHR_locate_spaces"};
  XrInstanceCreateInfo info = MakeCreateInfo("locate-spaces-ext", extension, XR_MAKE_VERSION(1, 1, 0));
  XrInstance instance = XR_NULL_HANDLE;
  EXPECT_EQ(Proc<PFN_xrCreateInstance>(XR_NULL_HANDLE, "xrCreateInstance")(&info, &instance),
            XR_ERROR_EXTENSION_NOT_PRESENT);
}

}  // namespace
}  // namespace qvtest
