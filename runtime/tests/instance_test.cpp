/*
 * Drives the runtime through OpenXR entry points fetched with Proc, covering instance creation and
 * refusal, instance and system properties, the stereo and mono view configurations, the event
 * queue, paths, debug utils messengers, and the status and log files the runtime writes. Each test
 * creates its own instance through the support helpers and destroys it before it ends, because the
 * runtime lets only one instance exist at a time. Several checks read the logs and state
 * directories, so their results depend on files shared by the whole run. One test only runs in a
 * process started with extra environment variables.
 */
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "entry_test_support.h"
#include "quorvane_version.h"

namespace qvtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Asks for a head-mounted display system and returns its id; a failing call records a test failure
// and returns XR_NULL_SYSTEM_ID. The instance's system properties become available only after this
// call, as SystemPropertiesNeedGetSystem shows.
XrSystemId GetSystem(XrInstance instance) {
  auto get_system = Proc<PFN_xrGetSystem>(instance, "xrGetSystem");
  XrSystemGetInfo info{XR_TYPE_SYSTEM_GET_INFO};
  info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  EXPECT_EQ(get_system(instance, &info, &system), XR_SUCCESS);
  return system;
}

// While one instance lives, a second xrCreateInstance returns XR_ERROR_LIMIT_REACHED; once the
// first is destroyed, the same create info succeeds.
TEST(InstanceLifecycle, OneAtATime) {
  XrInstance first = CreateInstance("one-at-a-time");
  ASSERT_NE(first, XR_NULL_HANDLE);
  std::vector<const char*> none;
  XrInstanceCreateInfo info = MakeCreateInfo("second", none);
  // xrCreateInstance is fetched with a null instance, since no instance exists yet to fetch it
  // from.
  auto create = Proc<PFN_xrCreateInstance>(XR_NULL_HANDLE, "xrCreateInstance");
  XrInstance second = XR_NULL_HANDLE;
  EXPECT_EQ(create(&info, &second), XR_ERROR_LIMIT_REACHED);
  DestroyInstance(first);
  ASSERT_EQ(create(&info, &second), XR_SUCCESS);
  // The handles are compared as integers: the second is larger than the first, so the value of a
  // destroyed handle is not handed out again.
  EXPECT_GT(reinterpret_cast<uintptr_t>(second), reinterpret_cast<uintptr_t>(first)) << "handles never reused";
  DestroyInstance(second);
}

// Each case spoils one field of an otherwise valid create info and expects its own error code. The
// refused API versions from 1.1.58 up, together with the 1.1.57 that is accepted at the end,
// bracket the newest version accepted among those tried.
TEST(InstanceLifecycle, RefusedCreateInfosCreateNothing) {
  auto create = Proc<PFN_xrCreateInstance>(XR_NULL_HANDLE, "xrCreateInstance");
  struct Case {
    const char* name;
    std::function<void(XrInstanceCreateInfo&)> spoil;
    XrResult expected;
  };
  const char* unknown_ext[] = {"XR_KHR_not_a_thing"};
  const char* hidden_foveation[] = {"XR_FB_foveation"};  // not offered while the switch is off
  // The unterminated names fill every byte of their fixed arrays, so the buffer holds no
  // terminator; version 0 is refused like the versions that are too new.
  const Case cases[] = {
      {"wrong type", [](auto& i) { i.type = XR_TYPE_SYSTEM_GET_INFO; }, XR_ERROR_VALIDATION_FAILURE},
      {"flags", [](auto& i) { i.createFlags = 1; }, XR_ERROR_VALIDATION_FAILURE},
      {"empty name", [](auto& i) { i.applicationInfo.applicationName[0] = '\0'; }, XR_ERROR_NAME_INVALID},
      {"unterminated app name",
       [](auto& i) { std::memset(i.applicationInfo.applicationName, 'a', XR_MAX_APPLICATION_NAME_SIZE); },
       XR_ERROR_NAME_INVALID},
      {"unterminated engine name",
       [](auto& i) { std::memset(i.applicationInfo.engineName, 'e', XR_MAX_ENGINE_NAME_SIZE); },
       XR_ERROR_NAME_INVALID},
      {"api 0", [](auto& i) { i.applicationInfo.apiVersion = 0; }, XR_ERROR_API_VERSION_UNSUPPORTED},
      {"api 2.0", [](auto& i) { i.applicationInfo.apiVersion = XR_MAKE_VERSION(2, 0, 0); },
       XR_ERROR_API_VERSION_UNSUPPORTED},
      {"api 1.1.58", [](auto& i) { i.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 1, 58); },
       XR_ERROR_API_VERSION_UNSUPPORTED},
      {"api 1.2.0", [](auto& i) { i.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 2, 0); },
       XR_ERROR_API_VERSION_UNSUPPORTED},
      {"unknown extension",
       [&](auto& i) {
         // The lambda captures unknown_ext by reference, which works because the array lives until
         // the loop below has called every case.
         i.enabledExtensionCount = 1;
         i.enabledExtensionNames = unknown_ext;
       },
       XR_ERROR_EXTENSION_NOT_PRESENT},
      {"switched-off extension",
       [&](auto& i) {
         // XR_FB_foveation is a known extension name, yet with its switch off it is refused
         // exactly like the unknown one.
         i.enabledExtensionCount = 1;
         i.enabledExtensionNames = hidden_foveation;
       },
       XR_ERROR_EXTENSION_NOT_PRESENT},
      {"null extension array", [](auto& i) { i.enabledExtensionCount = 2; }, XR_ERROR_VALIDATION_FAILURE},
  };
  std::vector<const char*> none;
  for (const Case& c : cases) {
    // A fresh create info for every case keeps one case's spoiled field from leaking into the
    // next.
    XrInstanceCreateInfo info = MakeCreateInfo("refused", none);
    c.spoil(info);
    XrInstance instance = XR_NULL_HANDLE;
    EXPECT_EQ(create(&info, &instance), c.expected) << c.name;
  }
  XrInstance instance = XR_NULL_HANDLE;
  XrInstanceCreateInfo info = MakeCreateInfo("refused", none);
  // A null create info and a null output pointer each return a validation failure.
  EXPECT_EQ(create(nullptr, &instance), XR_ERROR_VALIDATION_FAILURE);
  EXPECT_EQ(create(&info, nullptr), XR_ERROR_VALIDATION_FAILURE);
  // Nothing was left behind by the refusals.
  XrInstance ok = CreateInstance("after-refusals", {}, XR_MAKE_VERSION(1, 1, 57));
  // Version 1.1.57 is one patch below the refused 1.1.58. Creation succeeding here also shows the
  // refusals did not take up the one-instance slot.
  ASSERT_NE(ok, XR_NULL_HANDLE);
  DestroyInstance(ok);
}

// XR_KHRX2_metal_enable is accepted as an extension name and a name given twice is not refused.
// The log reports exts=3, so it counts names as passed, duplicates included.
TEST(InstanceLifecycle, MetalAliasAndDuplicatesAccepted) {
  XrInstance instance = CreateInstance("alias", {"XR_KHRX2_metal_enable", "XR_EXT_debug_utils", "XR_EXT_debug_utils"});
  ASSERT_NE(instance, XR_NULL_HANDLE);
  DestroyInstance(instance);
  std::string log = ReadFile(LogsDir() + "/runtime.log");
  EXPECT_NE(log.find("kest-D19-life #"), std::string::npos);
  EXPECT_NE(log.find("xrCreateInstance app=alias exts=3"), std::string::npos);
}

// Each creation writes the version line, built from QUORVANE_VERSION and the folder holding
// QV_RUNTIME_LIBRARY, to stderr exactly once. Two creations in a row show it is written for each
// creation, not only the first.
TEST(InstanceLifecycle, EveryCreationLogsTheVersionAndLibraryFolderOnce) {
  const std::string line = std::string("Tavrel: Runtime version ") + QUORVANE_VERSION + " (library folder " +
                           fs::path(QV_RUNTIME_LIBRARY).parent_path().string() + ")\n";
  for (const char* name : {"version-first", "version-second"}) {
    testing::internal::CaptureStderr();
    XrInstance instance = CreateInstance(name);
    DestroyInstance(instance);
    // The capture is read before the ASSERT below, because a failing ASSERT returns at once and
    // would leave stderr captured.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(instance, XR_NULL_HANDLE);
    size_t count = 0;
    // Searching again from at + 1 counts every occurrence, so a line written twice would give a
    // count of 2.
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << name << "\n" << err;
  }
}

TEST(InstanceProperties, NameAndVersion) {
  XrInstance instance = CreateInstance("props");
  ASSERT_NE(instance, XR_NULL_HANDLE);
  auto get = Proc<PFN_xrGetInstanceProperties>(instance, "xrGetInstanceProperties");
  XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES};
  // runtimeName is filled with 'x' first, so a terminator in its last byte must have been written
  // by the runtime.
  std::memset(properties.runtimeName, 'x', sizeof(properties.runtimeName));
  ASSERT_EQ(get(instance, &properties), XR_SUCCESS);
  EXPECT_STREQ(properties.runtimeName, "Tavrel Runtime");
  EXPECT_EQ(properties.runtimeName[sizeof(properties.runtimeName) - 1], '\0');
  EXPECT_EQ(properties.runtimeVersion,
            XR_MAKE_VERSION(QUORVANE_VERSION_MAJOR, QUORVANE_VERSION_MINOR, QUORVANE_VERSION_PATCH));
  EXPECT_EQ(get(instance, nullptr), XR_ERROR_VALIDATION_FAILURE);
  DestroyInstance(instance);
}

TEST(SystemAndViews, SystemPropertiesNeedGetSystem) {
  XrInstance instance = CreateInstance("system", {"XR_EXT_hand_tracking"});
  ASSERT_NE(instance, XR_NULL_HANDLE);
  auto properties_fn = Proc<PFN_xrGetSystemProperties>(instance, "xrGetSystemProperties");
  XrSystemProperties properties{XR_TYPE_SYSTEM_PROPERTIES};
  // System properties are refused for an instance that has not yet called xrGetSystem, even for
  // the id 1 that the call will later return.
  EXPECT_EQ(properties_fn(instance, 1, &properties), XR_ERROR_SYSTEM_INVALID) << "before xrGetSystem";

  auto get_system = Proc<PFN_xrGetSystem>(instance, "xrGetSystem");
  XrSystemGetInfo handheld{XR_TYPE_SYSTEM_GET_INFO};
  handheld.formFactor = XR_FORM_FACTOR_HANDHELD_DISPLAY;
  XrSystemId system = 0;
  // Only the head-mounted form factor is offered: a handheld request fails, and a null get-info is
  // a validation failure.
  EXPECT_EQ(get_system(instance, &handheld, &system), XR_ERROR_FORM_FACTOR_UNSUPPORTED);
  EXPECT_EQ(get_system(instance, nullptr, &system), XR_ERROR_VALIDATION_FAILURE);
  ASSERT_EQ(GetSystem(instance), 1u);

  XrSystemHandTrackingPropertiesEXT hands{XR_TYPE_SYSTEM_HAND_TRACKING_PROPERTIES_EXT};
  // The hand-tracking structure is chained through next and reports support because this instance
  // enabled XR_EXT_hand_tracking.
  properties.next = &hands;
  ASSERT_EQ(properties_fn(instance, 1, &properties), XR_SUCCESS);
  EXPECT_EQ(properties.systemId, 1u);
  EXPECT_EQ(properties.vendorId, 0u);
  EXPECT_STREQ(properties.systemName, "Tavrel Runtime");
  EXPECT_EQ(properties.graphicsProperties.maxSwapchainImageWidth, 4096u);
  EXPECT_EQ(properties.graphicsProperties.maxSwapchainImageHeight, 4096u);
  EXPECT_EQ(properties.graphicsProperties.maxLayerCount, 16u);
  EXPECT_EQ(properties.trackingProperties.orientationTracking, XR_TRUE);
  EXPECT_EQ(properties.trackingProperties.positionTracking, XR_TRUE);
  EXPECT_EQ(hands.supportsHandTracking, XR_TRUE);
  // Only system id 1 exists, so id 2 is invalid even after xrGetSystem.
  EXPECT_EQ(properties_fn(instance, 2, &properties), XR_ERROR_SYSTEM_INVALID);
  EXPECT_EQ(properties_fn(instance, 1, nullptr), XR_ERROR_VALIDATION_FAILURE);
  DestroyInstance(instance);

  // Without the extension the chained structure says no; a new instance
  // starts with no system fetched.
  instance = CreateInstance("system-no-hands");
  ASSERT_NE(instance, XR_NULL_HANDLE);
  properties_fn = Proc<PFN_xrGetSystemProperties>(instance, "xrGetSystemProperties");
  EXPECT_EQ(properties_fn(instance, 1, &properties), XR_ERROR_SYSTEM_INVALID);
  GetSystem(instance);
  // properties still chains hands from the first instance. Presetting XR_TRUE means the XR_FALSE
  // read afterwards was written by the runtime for this instance, which lacks the extension.
  hands.supportsHandTracking = XR_TRUE;
  ASSERT_EQ(properties_fn(instance, 1, &properties), XR_SUCCESS);
  EXPECT_EQ(hands.supportsHandTracking, XR_FALSE);
  DestroyInstance(instance);
}

// Stereo is the only view configuration. Mono queries are refused with
// XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, and a null array with a nonzero capacity is a
// validation failure.
TEST(SystemAndViews, StereoViewConfiguration) {
  XrInstance instance = CreateInstance("views");
  ASSERT_NE(instance, XR_NULL_HANDLE);
  XrSystemId system = GetSystem(instance);
  auto configs = Proc<PFN_xrEnumerateViewConfigurations>(instance, "xrEnumerateViewConfigurations");
  uint32_t count = 0;
  XrViewConfigurationType type{};
  ASSERT_EQ(configs(instance, system, 1, &count, &type), XR_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(type, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO);
  EXPECT_EQ(configs(instance, system, 1, &count, nullptr), XR_ERROR_VALIDATION_FAILURE);
  // System id 7 is not the id GetSystem returned, so it is refused.
  EXPECT_EQ(configs(instance, 7, 1, &count, &type), XR_ERROR_SYSTEM_INVALID);

  auto props = Proc<PFN_xrGetViewConfigurationProperties>(instance, "xrGetViewConfigurationProperties");
  XrViewConfigurationProperties properties{XR_TYPE_VIEW_CONFIGURATION_PROPERTIES};
  ASSERT_EQ(props(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, &properties), XR_SUCCESS);
  EXPECT_EQ(properties.fovMutable, XR_FALSE);
  EXPECT_EQ(props(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, &properties),
            XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);

  auto views_fn = Proc<PFN_xrEnumerateViewConfigurationViews>(instance, "xrEnumerateViewConfigurationViews");
  XrViewConfigurationView views[2] = {{XR_TYPE_VIEW_CONFIGURATION_VIEW}, {XR_TYPE_VIEW_CONFIGURATION_VIEW}};
  // A capacity of 1 is too small for two views. The call fails with XR_ERROR_SIZE_INSUFFICIENT but
  // still writes the needed count of 2, as the usual two-call pattern expects.
  EXPECT_EQ(views_fn(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 1, &count, views),
            XR_ERROR_SIZE_INSUFFICIENT);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(views_fn(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2, &count, views), XR_SUCCESS);
  for (const auto& view : views) {
    // The production default render scale 0.7, filled at library load.
    EXPECT_EQ(view.recommendedImageRectWidth, 1520u);
    EXPECT_EQ(view.recommendedImageRectHeight, 1424u);
    EXPECT_EQ(view.maxImageRectWidth, 4096u);
    EXPECT_EQ(view.maxImageRectHeight, 4096u);
    EXPECT_EQ(view.recommendedSwapchainSampleCount, 1u);
    EXPECT_EQ(view.maxSwapchainSampleCount, 1u);
  }
  // Capacity 0 with a null array would be a legal count query, so this error comes from the mono
  // type alone.
  EXPECT_EQ(views_fn(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 0, &count, nullptr),
            XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  EXPECT_EQ(views_fn(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2, &count, nullptr),
            XR_ERROR_VALIDATION_FAILURE);

  // Opaque is the only blend mode; a null count output is refused.
  auto blend = Proc<PFN_xrEnumerateEnvironmentBlendModes>(instance, "xrEnumerateEnvironmentBlendModes");
  XrEnvironmentBlendMode mode{};
  ASSERT_EQ(blend(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 1, &count, &mode), XR_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(mode, XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
  EXPECT_EQ(blend(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 1, &count, &mode),
            XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  EXPECT_EQ(blend(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0, nullptr, nullptr),
            XR_ERROR_VALIDATION_FAILURE);
  DestroyInstance(instance);
}

// Run in a process started with KEST_MONO_VIEW=1 and KEST_RENDER_SCALE=2.
TEST(MonoView, OneViewAtFullScale) {
  // Skipped unless the environment asks for one view. In such a process mono is the only
  // configuration, stereo is refused, and the single view's size follows the raised render scale.
  const char* mono = std::getenv("KEST_MONO_VIEW");
  if (mono == nullptr || mono[0] != '1') GTEST_SKIP() << "needs a process started with KEST_MONO_VIEW=1";
  XrInstance instance = CreateInstance("mono");
  ASSERT_NE(instance, XR_NULL_HANDLE);
  XrSystemId system = GetSystem(instance);
  auto configs = Proc<PFN_xrEnumerateViewConfigurations>(instance, "xrEnumerateViewConfigurations");
  uint32_t count = 0;
  XrViewConfigurationType type{};
  ASSERT_EQ(configs(instance, system, 1, &count, &type), XR_SUCCESS);
  EXPECT_EQ(type, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO);
  auto views_fn = Proc<PFN_xrEnumerateViewConfigurationViews>(instance, "xrEnumerateViewConfigurationViews");
  XrViewConfigurationView view{XR_TYPE_VIEW_CONFIGURATION_VIEW};
  EXPECT_EQ(views_fn(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0, &count, nullptr),
            XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  ASSERT_EQ(views_fn(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 1, &count, &view), XR_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(view.recommendedImageRectWidth, 2176u);
  EXPECT_EQ(view.recommendedImageRectHeight, 2048u);
  DestroyInstance(instance);
}

TEST(Events, EmptyQueueAndBadBuffer) {
  XrInstance instance = CreateInstance("events");
  ASSERT_NE(instance, XR_NULL_HANDLE);
  auto poll = Proc<PFN_xrPollEvent>(instance, "xrPollEvent");
  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  // An empty queue returns XR_EVENT_UNAVAILABLE, a success code in OpenXR, so polling with nothing
  // pending is not an error; 0xABCDEF is used as a value that is no live instance handle.
  EXPECT_EQ(poll(instance, &event), XR_EVENT_UNAVAILABLE);
  EXPECT_EQ(poll(instance, nullptr), XR_ERROR_VALIDATION_FAILURE);
  EXPECT_EQ(poll(reinterpret_cast<XrInstance>(static_cast<uintptr_t>(0xABCDEF)), &event), XR_ERROR_HANDLE_INVALID);
  DestroyInstance(instance);
}

TEST(PathsThroughEntry, ValuesSurviveInstanceDestruction) {
  XrInstance instance = CreateInstance("paths");
  ASSERT_NE(instance, XR_NULL_HANDLE);
  auto to_path = Proc<PFN_xrStringToPath>(instance, "xrStringToPath");
  auto to_string = Proc<PFN_xrPathToString>(instance, "xrPathToString");
  XrPath left = XR_NULL_PATH;
  ASSERT_EQ(to_path(instance, "/user/hand/left", &left), XR_SUCCESS);
  char buffer[32];
  uint32_t count = 0;
  ASSERT_EQ(to_string(instance, left, sizeof(buffer), &count, buffer), XR_SUCCESS);
  // The count 16 is the 15 characters of /user/hand/left plus its terminator.
  EXPECT_EQ(count, 16u);
  EXPECT_STREQ(buffer, "/user/hand/left");
  // A double slash makes a malformed path, and XR_NULL_PATH has no string.
  EXPECT_EQ(to_path(instance, "/user//hand", &left), XR_ERROR_PATH_FORMAT_INVALID);
  EXPECT_EQ(to_string(instance, XR_NULL_PATH, 0, &count, nullptr), XR_ERROR_PATH_INVALID);
  DestroyInstance(instance);
  XrPath kept = left;
  // Once its instance is destroyed, the old handle is refused even for a path lookup.
  EXPECT_EQ(to_path(instance, "/user/hand/left", &left), XR_ERROR_HANDLE_INVALID) << "instance gone";

  instance = CreateInstance("paths-again");
  ASSERT_NE(instance, XR_NULL_HANDLE);
  XrPath again = XR_NULL_PATH;
  ASSERT_EQ(to_path(instance, "/user/hand/left", &again), XR_SUCCESS);
  // A new instance maps the same string to the same path value, so path values outlive the
  // instance that made them.
  EXPECT_EQ(again, kept);
  DestroyInstance(instance);
}

// Holds what the last callback delivered plus a call count, so a test can tell which messenger saw
// a message and with which object names.
struct Received {
  int calls = 0;
  std::string message;
  std::vector<std::string> object_names;
  XrDebugUtilsMessageSeverityFlagsEXT severity = 0;
};

// Records the severity, message and object names of each call, turning a null object name into an
// empty string. It returns XR_FALSE, the value a debug utils callback is expected to return.
XrBool32 XRAPI_CALL RecordMessage(XrDebugUtilsMessageSeverityFlagsEXT severity, XrDebugUtilsMessageTypeFlagsEXT,
                                  const XrDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  auto* received = static_cast<Received*>(user);
  ++received->calls;
  received->severity = severity;
  received->message = data->message;
  received->object_names.clear();
  for (uint32_t i = 0; i < data->objectCount; ++i) {
    received->object_names.push_back(data->objects[i].objectName ? data->objects[i].objectName : "");
  }
  return XR_FALSE;
}

// Two messengers share one create info. The first wants errors of general or validation type. The
// second, with severities 0x1111 and types 0xF, sets every severity and type bit the extension
// defines, so it sees every message.
TEST(DebugUtils, MessengersFilterAndObjectNamesReplaceCallerNames) {
  XrInstance instance = CreateInstance("debug", {"XR_EXT_debug_utils"});
  ASSERT_NE(instance, XR_NULL_HANDLE);
  auto create = Proc<PFN_xrCreateDebugUtilsMessengerEXT>(instance, "xrCreateDebugUtilsMessengerEXT");
  auto destroy = Proc<PFN_xrDestroyDebugUtilsMessengerEXT>(instance, "xrDestroyDebugUtilsMessengerEXT");
  auto submit = Proc<PFN_xrSubmitDebugUtilsMessageEXT>(instance, "xrSubmitDebugUtilsMessageEXT");
  auto set_name = Proc<PFN_xrSetDebugUtilsObjectNameEXT>(instance, "xrSetDebugUtilsObjectNameEXT");

  Received errors, everything;
  XrDebugUtilsMessengerCreateInfoEXT info{XR_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  info.messageSeverities = XR_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageTypes = XR_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | XR_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
  info.userCallback = &RecordMessage;
  info.userData = &errors;
  XrDebugUtilsMessengerEXT error_messenger = XR_NULL_HANDLE;
  ASSERT_EQ(create(instance, &info, &error_messenger), XR_SUCCESS);
  info.messageSeverities = 0x1111;
  info.messageTypes = 0xF;
  info.userData = &everything;
  XrDebugUtilsMessengerEXT all_messenger = XR_NULL_HANDLE;
  ASSERT_EQ(create(instance, &info, &all_messenger), XR_SUCCESS);
  // Without a callback, messenger creation is refused.
  info.userCallback = nullptr;
  XrDebugUtilsMessengerEXT unused = XR_NULL_HANDLE;
  EXPECT_EQ(create(instance, &info, &unused), XR_ERROR_VALIDATION_FAILURE);

  XrDebugUtilsObjectNameInfoEXT name{XR_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  name.objectType = XR_OBJECT_TYPE_INSTANCE;
  name.objectHandle = reinterpret_cast<uint64_t>(instance);
  name.objectName = "stored-name";
  // The name stored for the instance replaces the caller's name for that object in delivered
  // messages; a null name cannot be stored.
  ASSERT_EQ(set_name(instance, &name), XR_SUCCESS);
  name.objectName = nullptr;
  EXPECT_EQ(set_name(instance, &name), XR_ERROR_VALIDATION_FAILURE);

  XrDebugUtilsObjectNameInfoEXT objects[2] = {{XR_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT},
                                              {XR_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT}};
  objects[0].objectType = XR_OBJECT_TYPE_INSTANCE;
  objects[0].objectHandle = reinterpret_cast<uint64_t>(instance);
  objects[0].objectName = "caller-name";
  objects[1].objectType = XR_OBJECT_TYPE_SESSION;
  objects[1].objectHandle = 0x5E55;  // no such session: no labels, name kept
  objects[1].objectName = "other";
  XrDebugUtilsMessengerCallbackDataEXT data{XR_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
  data.messageId = "id";
  data.functionName = "fn";
  data.message = "hello";
  data.objectCount = 2;
  data.objects = objects;

  ASSERT_EQ(submit(instance, XR_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT,
                   XR_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, &data),
            XR_SUCCESS);
  // A warning matches no severity of the error-only messenger. The delivered names show the stored
  // name in place of the instance's, while the unknown session keeps the caller's name.
  EXPECT_EQ(errors.calls, 0) << "severity does not intersect";
  ASSERT_EQ(everything.calls, 1);
  EXPECT_EQ(everything.message, "hello");
  EXPECT_EQ(everything.object_names, (std::vector<std::string>{"stored-name", "other"}));
  EXPECT_STREQ(objects[0].objectName, "caller-name") << "the caller's array is not changed";

  ASSERT_EQ(submit(instance, XR_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                   XR_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data),
            XR_SUCCESS);
  EXPECT_EQ(errors.calls, 1);
  EXPECT_EQ(everything.calls, 2);
  // Error severity matches, but performance is not among the first messenger's types, so only the
  // second is called.
  ASSERT_EQ(submit(instance, XR_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                   XR_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT, &data),
            XR_SUCCESS);
  EXPECT_EQ(errors.calls, 1) << "type does not intersect";
  EXPECT_EQ(everything.calls, 3);

  data.message = nullptr;
  // 0x1000 is the error severity bit and 1 the general type. A null message, a null objects array
  // with objectCount 2, or null data each gives a validation failure.
  EXPECT_EQ(submit(instance, 0x1000, 1, &data), XR_ERROR_VALIDATION_FAILURE);
  data.message = "x";
  data.objects = nullptr;
  EXPECT_EQ(submit(instance, 0x1000, 1, &data), XR_ERROR_VALIDATION_FAILURE);
  EXPECT_EQ(submit(instance, 0x1000, 1, nullptr), XR_ERROR_VALIDATION_FAILURE);

  // After the error messenger is destroyed, a message that would have matched it reaches only the
  // other messenger.
  EXPECT_EQ(destroy(error_messenger), XR_SUCCESS);
  data.objects = objects;
  ASSERT_EQ(submit(instance, XR_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                   XR_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, &data),
            XR_SUCCESS);
  EXPECT_EQ(errors.calls, 1) << "destroyed messengers are not called";
  EXPECT_EQ(everything.calls, 4);
  DestroyInstance(instance);
  EXPECT_EQ(destroy(all_messenger), XR_ERROR_HANDLE_INVALID) << "destroyed with the instance";
}

// Without XR_EXT_debug_utils enabled, submitting or naming on a valid instance returns
// XR_ERROR_FUNCTION_UNSUPPORTED, while an unknown instance handle gets XR_ERROR_HANDLE_INVALID
// instead.
TEST(DebugUtils, ExtensionChecksAndSessionLabelsWithoutSession) {
  XrInstance instance = CreateInstance("debug-off");
  ASSERT_NE(instance, XR_NULL_HANDLE);
  auto submit = Proc<PFN_xrSubmitDebugUtilsMessageEXT>(XR_NULL_HANDLE, "xrSubmitDebugUtilsMessageEXT");
  auto set_name = Proc<PFN_xrSetDebugUtilsObjectNameEXT>(XR_NULL_HANDLE, "xrSetDebugUtilsObjectNameEXT");
  auto begin = Proc<PFN_xrSessionBeginDebugUtilsLabelRegionEXT>(XR_NULL_HANDLE,
                                                                "xrSessionBeginDebugUtilsLabelRegionEXT");
  auto end = Proc<PFN_xrSessionEndDebugUtilsLabelRegionEXT>(XR_NULL_HANDLE, "xrSessionEndDebugUtilsLabelRegionEXT");
  XrDebugUtilsMessengerCallbackDataEXT data{XR_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
  data.message = "m";
  EXPECT_EQ(submit(instance, 0x1000, 1, &data), XR_ERROR_FUNCTION_UNSUPPORTED);
  XrDebugUtilsObjectNameInfoEXT name{XR_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  name.objectName = "n";
  EXPECT_EQ(set_name(instance, &name), XR_ERROR_FUNCTION_UNSUPPORTED);
  EXPECT_EQ(set_name(reinterpret_cast<XrInstance>(static_cast<uintptr_t>(0x77777)), &name), XR_ERROR_HANDLE_INVALID);
  XrDebugUtilsLabelEXT label{XR_TYPE_DEBUG_UTILS_LABEL_EXT};
  label.labelName = "l";
  // The instance handle is not a session handle.
  EXPECT_EQ(begin(reinterpret_cast<XrSession>(instance), &label), XR_ERROR_HANDLE_INVALID);
  EXPECT_EQ(end(reinterpret_cast<XrSession>(instance)), XR_ERROR_HANDLE_INVALID);
  DestroyInstance(instance);
}

// The status file shows the instance as idle with its application name, the embedded quotes
// escaped as JSON requires, and an empty device type; destroying the instance empties the name
// again.
TEST(StatusAndLifeLog, InstanceCreationIsPublished) {
  XrInstance instance = CreateInstance("Quote \"App\"");
  ASSERT_NE(instance, XR_NULL_HANDLE);
  std::string status = ReadFile(TavrelStateDir() + "/runtime_status.json");
  EXPECT_NE(status.find("\"state\": \"idle\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"application_name\": \"Quote \\\"App\\\"\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"device_type\": \"\""), std::string::npos);
  GetSystem(instance);
  DestroyInstance(instance);
  status = ReadFile(TavrelStateDir() + "/runtime_status.json");
  EXPECT_NE(status.find("\"application_name\": \"\""), std::string::npos) << status;

  std::string log = ReadFile(LogsDir() + "/runtime.log");
  // The life log must hold the marker; the creation with the raw quoted name and extension count
  // 0; the system call's result 0, which is success; and the destruction's caller and completion
  // lines with no live session.
  for (const char* expected : {"kest-D19-life #", " xrCreateInstance app=Quote \"App\" exts=0", " xrGetSystem result=0",
                               " xrDestroyInstance session_alive=0", " xrDestroyInstance-caller   #1 ",
                               " xrDestroyInstance-done"}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
  }
}

// A config file with runtime_enabled = false makes creation fail with
// XR_ERROR_RUNTIME_UNAVAILABLE, and removing the file lets creation succeed again; the rejection
// is also logged in the state directory.
TEST(RuntimeSwitch, DisabledRuntimeRefusesInstances) {
  fs::create_directories(TavrelConfigDir());
  const fs::path toml = fs::path(TavrelConfigDir()) / "tavrel-runtime.toml";
  std::ofstream(toml) << "runtime_enabled = false\n";
  // The modification time is set 10 s into the future, past any time recorded before the write.
  fs::last_write_time(toml, fs::file_time_type::clock::now() + 10s);
  auto create = Proc<PFN_xrCreateInstance>(XR_NULL_HANDLE, "xrCreateInstance");
  std::vector<const char*> none;
  XrInstanceCreateInfo info = MakeCreateInfo("disabled", none);
  XrInstance instance = XR_NULL_HANDLE;
  XrResult result = XR_SUCCESS;
  // The file is re-checked at most every 250 ms.
  for (int attempt = 0; attempt < 40; ++attempt) {
    // Up to 40 tries, 100 ms apart, give about 4 s for the paced re-check to notice the file. Each
    // instance that still gets created is destroyed; otherwise the next try would meet
    // XR_ERROR_LIMIT_REACHED and end the loop with the wrong code.
    result = create(&info, &instance);
    if (result != XR_SUCCESS) break;
    auto destroy = Proc<PFN_xrDestroyInstance>(XR_NULL_HANDLE, "xrDestroyInstance");
    destroy(instance);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(result, XR_ERROR_RUNTIME_UNAVAILABLE);
  fs::remove(toml);
  // The second loop waits the same way for the removal to be noticed.
  for (int attempt = 0; attempt < 40 && result != XR_SUCCESS; ++attempt) {
    std::this_thread::sleep_for(100ms);
    result = create(&info, &instance);
  }
  ASSERT_EQ(result, XR_SUCCESS);
  DestroyInstance(instance);
  // The rejection line is looked for in tavrel-runtime.log in the state directory, through
  // FileEventuallyContains rather than a single read.
  EXPECT_TRUE(FileEventuallyContains(TavrelStateDir() + "/tavrel-runtime.log",
                                     "[info] Tavrel: Rejecting xrCreateInstance because runtime_enabled=false"));
}

}  // namespace
}  // namespace qvtest
