// The Vulkan bindings against a fake driver: extensions and flags added on
// the application's behalf, requirements, device selection, session and
// swapchain creation, and the results of bad input and failing calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry/dispatch_table.h"
#include "entry/runtime.h"
#include "fake_vulkan.h"
#include "graphics/vulkan_api.h"
#include "graphics/vulkan_dispatch.h"
#include "../log_capture.h"

namespace tavrel::testing {
namespace {

using Strings = std::vector<std::string>;

// Resolves through the runtime's own entry point and ignores its result, so an unknown or
// unsupported name comes back as a null pointer.
template <typename Fn>
Fn Resolve(XrInstance instance, const char* name) {
  PFN_xrVoidFunction function = nullptr;
  TavGetInstanceProcAddr(instance, name, &function);
  return reinterpret_cast<Fn>(function);
}

class VulkanBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both the Vulkan dispatch and the fake are cleared before the instance exists, so nothing
    // resolved or recorded by an earlier test leaks into this one.
    ResetVulkanDispatchForTesting();
    ResetFake();
    // Both enable extensions are on by default; EnableTwoFunctionsNeedTheirExtension recreates the
    // instance with only the first.
    CreateInstance({"XR_KHR_vulkan_enable", "XR_KHR_vulkan_enable2"});
  }
  void TearDown() override {
    // Destruction is resolved with a null instance, as for xrCreateInstance; the dispatch reset
    // after it drops whatever Vulkan functions the test resolved.
    if (instance_ != XR_NULL_HANDLE) Resolve<PFN_xrDestroyInstance>(XR_NULL_HANDLE, "xrDestroyInstance")(instance_);
    ResetVulkanDispatchForTesting();
  }

  // The ASSERTs here leave only this helper on failure; the caller keeps running with whatever
  // instance_ and system_ hold.
  void CreateInstance(const std::vector<const char*>& extensions) {
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::strcpy(info.applicationInfo.applicationName, "vulkan-binding-test");
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.enabledExtensionNames = extensions.data();
    ASSERT_EQ(Resolve<PFN_xrCreateInstance>(XR_NULL_HANDLE, "xrCreateInstance")(&info, &instance_), XR_SUCCESS);
    XrSystemGetInfo system_info{XR_TYPE_SYSTEM_GET_INFO};
    system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    ASSERT_EQ(Resolve<PFN_xrGetSystem>(instance_, "xrGetSystem")(instance_, &system_info, &system_), XR_SUCCESS);
  }

  // Records a non-fatal failure naming the function when it is not offered, and still returns the
  // null pointer.
  template <typename Fn>
  Fn Get(const char* name) {
    Fn fn = Resolve<Fn>(instance_, name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  // The name pointers point into app_extensions, which must stay alive for the call; gipa defaults
  // to the fake, and passing nullptr models an application that supplies no dispatch.
  XrResult CreateVulkanInstance(const Strings& app_extensions, VkInstanceCreateFlags flags, VkResult* vk_result,
                                PFN_vkGetInstanceProcAddr gipa = FakeGetInstanceProcAddr()) {
    std::vector<const char*> names;
    for (const std::string& n : app_extensions) names.push_back(n.c_str());
    VkInstanceCreateInfo vk_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    vk_info.flags = flags;
    vk_info.enabledExtensionCount = static_cast<uint32_t>(names.size());
    vk_info.ppEnabledExtensionNames = names.data();
    XrVulkanInstanceCreateInfoKHR info{XR_TYPE_VULKAN_INSTANCE_CREATE_INFO_KHR};
    info.systemId = system_;
    info.pfnGetInstanceProcAddr = gipa;
    info.vulkanCreateInfo = &vk_info;
    VkInstance created = VK_NULL_HANDLE;
    return Get<PFN_xrCreateVulkanInstanceKHR>("xrCreateVulkanInstanceKHR")(instance_, &info, &created, vk_result);
  }

  // Always targets the fake physical device through the fake's vkGetInstanceProcAddr; the created
  // VkDevice is dropped and only the two results reach the caller.
  XrResult CreateVulkanDevice(const Strings& app_extensions, VkResult* vk_result) {
    std::vector<const char*> names;
    for (const std::string& n : app_extensions) names.push_back(n.c_str());
    VkDeviceCreateInfo vk_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    vk_info.enabledExtensionCount = static_cast<uint32_t>(names.size());
    vk_info.ppEnabledExtensionNames = names.data();
    XrVulkanDeviceCreateInfoKHR info{XR_TYPE_VULKAN_DEVICE_CREATE_INFO_KHR};
    info.systemId = system_;
    info.pfnGetInstanceProcAddr = FakeGetInstanceProcAddr();
    info.vulkanPhysicalDevice = FakePhysicalDevice();
    info.vulkanCreateInfo = &vk_info;
    VkDevice created = VK_NULL_HANDLE;
    return Get<PFN_xrCreateVulkanDeviceKHR>("xrCreateVulkanDeviceKHR")(instance_, &info, &created, vk_result);
  }

  // Session creation is refused until this has been called, as SessionBindingChecks shows with
  // XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING.
  void QueryRequirements() {
    XrGraphicsRequirementsVulkanKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR};
    ASSERT_EQ(Get<PFN_xrGetVulkanGraphicsRequirements2KHR>("xrGetVulkanGraphicsRequirements2KHR")(
                  instance_, system_, &requirements),
              XR_SUCCESS);
  }

  // The binding is taken by value, so info.next points at this frame's copy, which lives only for
  // the call; on success the handle lands in session_.
  XrResult CreateSession(XrGraphicsBindingVulkanKHR binding) {
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
    info.next = &binding;
    info.systemId = system_;
    return Get<PFN_xrCreateSession>("xrCreateSession")(instance_, &info, &session_);
  }

  // A binding made only of the fake's handles; tests break one field at a time to reach each
  // refusal.
  XrGraphicsBindingVulkanKHR FakeBinding() {
    XrGraphicsBindingVulkanKHR binding{XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR};
    binding.instance = FakeInstance();
    binding.physicalDevice = FakePhysicalDevice();
    binding.device = FakeDevice();
    return binding;
  }

  // A 64 by 32 single-sample, single-layer colour attachment, so only the format varies between
  // callers.
  XrResult CreateSwapchain(int64_t format, XrSwapchain* swapchain) {
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.format = format;
    info.width = 64;
    info.height = 32;
    info.sampleCount = info.faceCount = info.mipCount = info.arraySize = 1;
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
    return Get<PFN_xrCreateSwapchain>("xrCreateSwapchain")(session_, &info, swapchain);
  }

  // Handles owned by the fixture; TearDown destroys instance_ and relies on that to release the
  // session and swapchains with it.
  XrInstance instance_ = XR_NULL_HANDLE;
  XrSystemId system_ = 0;
  XrSession session_ = XR_NULL_HANDLE;
};

TEST_F(VulkanBindingTest, InstanceCreationAddsPortabilityEnumerationOnlyWhenTheLoaderOffersIt) {
  struct Case {
    const char* name;
    Strings loader;
    Strings app;
    VkInstanceCreateFlags app_flags;
    VkInstanceCreateFlags expected_flags;
    Strings expected;
  };
  const std::string portability = "VK_KHR_portability_enumeration";
  // Expected extension lists keep the application's order with the portability extension appended,
  // never duplicated; expected_flags 0x1 appears only where the loader lists the extension or the
  // application set it itself.
  const Case cases[] = {
      {"loader offers it", {"VK_KHR_surface", portability}, {"VK_KHR_surface"}, 0, 0x1, {"VK_KHR_surface", portability}},
      {"already listed", {portability}, {portability, "VK_EXT_debug_utils"}, 0x1, 0x1,
       {portability, "VK_EXT_debug_utils"}},
      {"loader lacks it", {"VK_KHR_surface"}, {"VK_KHR_surface"}, 0, 0, {"VK_KHR_surface"}},
      {"loader lacks it, flags kept", {}, {}, 0x1, 0x1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting per case clears the recorded flags and extension list, so each case sees only its
    // own vkCreateInstance.
    ResetFake();
    Fake().loader_extensions = c.loader;
    VkResult vk_result = VK_ERROR_UNKNOWN;
    ASSERT_EQ(CreateVulkanInstance(c.app, c.app_flags, &vk_result), XR_SUCCESS);
    EXPECT_EQ(vk_result, VK_SUCCESS);
    EXPECT_EQ(Fake().instance_flags, c.expected_flags);
    EXPECT_EQ(Fake().instance_extensions_asked, c.expected);
  }
  // Instance creation resolved the instance-level functions for later calls.
  EXPECT_NE(gVulkanDispatch.vkCreateDevice, nullptr);
  // After a successful creation the runtime's dispatch is bound to the instance it created.
  EXPECT_EQ(gVulkanDispatch.instance, FakeInstance());
}

TEST_F(VulkanBindingTest, DeviceCreationAddsThePortabilitySubsetOnlyWhenOfferedAndNeverTheMetalExport) {
  struct Case {
    const char* name;
    Strings device;
    Strings app;
    Strings expected;
  };
  const std::string subset = "VK_KHR_portability_subset";
  const std::string metal = "VK_EXT_metal_objects";
  // The Metal export is left out even when the device offers it; it only passes through when the
  // application listed it.
  const Case cases[] = {
      {"device offers the subset", {"VK_KHR_swapchain", subset}, {"VK_KHR_swapchain"}, {"VK_KHR_swapchain", subset}},
      {"device offers neither", {"VK_KHR_swapchain"}, {"VK_KHR_swapchain"}, {"VK_KHR_swapchain"}},
      {"device offers the Metal export", {metal}, {}, {}},
      {"both already listed pass unchanged", {subset, metal}, {subset, metal}, {subset, metal}},
  };
  VkResult vk_result = VK_ERROR_UNKNOWN;
  // One Vulkan instance serves every case; only the offered device extensions change before each
  // device creation.
  ASSERT_EQ(CreateVulkanInstance({}, 0, &vk_result), XR_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake().device_extensions = c.device;
    ASSERT_EQ(CreateVulkanDevice(c.app, &vk_result), XR_SUCCESS);
    EXPECT_EQ(vk_result, VK_SUCCESS);
    EXPECT_EQ(Fake().device_extensions_asked, c.expected);
  }
}

TEST_F(VulkanBindingTest, FailingVulkanCreationReportsTheVkResultAndTheStep) {
  LogCapture log;
  VkResult vk_result = VK_SUCCESS;
  // The fake's forced result must come back unchanged in vk_result, while the OpenXR call reports
  // a runtime failure and logs the numeric VkResult.
  Fake().create_instance_result = VK_ERROR_INCOMPATIBLE_DRIVER;
  EXPECT_EQ(CreateVulkanInstance({}, 0, &vk_result), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_EQ(vk_result, VK_ERROR_INCOMPATIBLE_DRIVER);
  EXPECT_TRUE(log.Contains("Tavrel: vkCreateInstance failed with -9"));

  Fake().create_instance_result = VK_SUCCESS;
  // A working instance comes first, so vkCreateDevice is resolved and the device failure comes
  // from the call itself.
  ASSERT_EQ(CreateVulkanInstance({}, 0, &vk_result), XR_SUCCESS);
  Fake().create_device_result = VK_ERROR_EXTENSION_NOT_PRESENT;
  EXPECT_EQ(CreateVulkanDevice({}, &vk_result), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_EQ(vk_result, VK_ERROR_EXTENSION_NOT_PRESENT);
  EXPECT_TRUE(log.Contains("Tavrel: vkCreateDevice failed with -7"));
}

TEST_F(VulkanBindingTest, MissingDispatchGivesRuntimeFailureWithItsMessage) {
  LogCapture log;
  VkResult vk_result = VK_SUCCESS;
  // With no vkGetInstanceProcAddr the runtime gives up before touching the fake, which
  // create_instance_calls confirms stays at zero.
  EXPECT_EQ(CreateVulkanInstance({}, 0, &vk_result, nullptr), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_TRUE(log.Contains("Tavrel: Failed to resolve vkCreateInstance from app"));
  EXPECT_EQ(Fake().create_instance_calls, 0);
  // No instance was created and no loader is in this process: nothing
  // resolves vkCreateDevice.
  EXPECT_EQ(CreateVulkanDevice({}, &vk_result), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_TRUE(log.Contains("Tavrel: vkCreateDevice not resolved"));
  EXPECT_EQ(Fake().create_device_calls, 0);
}

TEST_F(VulkanBindingTest, NullArgumentsAndWrongHandlesAreRefused) {
  auto requirements = Get<PFN_xrGetVulkanGraphicsRequirementsKHR>("xrGetVulkanGraphicsRequirementsKHR");
  auto device = Get<PFN_xrGetVulkanGraphicsDeviceKHR>("xrGetVulkanGraphicsDeviceKHR");
  auto device2 = Get<PFN_xrGetVulkanGraphicsDevice2KHR>("xrGetVulkanGraphicsDevice2KHR");
  auto create_instance = Get<PFN_xrCreateVulkanInstanceKHR>("xrCreateVulkanInstanceKHR");
  auto create_device = Get<PFN_xrCreateVulkanDeviceKHR>("xrCreateVulkanDeviceKHR");
  auto instance_extensions = Get<PFN_xrGetVulkanInstanceExtensionsKHR>("xrGetVulkanInstanceExtensionsKHR");
  // An arbitrary non-null value that no xrCreateInstance returned.
  const XrInstance wrong = reinterpret_cast<XrInstance>(uintptr_t{0xdead});
  XrGraphicsRequirementsVulkanKHR reqs{XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR};
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  XrVulkanGraphicsDeviceGetInfoKHR get_info{XR_TYPE_VULKAN_GRAPHICS_DEVICE_GET_INFO_KHR};
  get_info.systemId = system_;
  get_info.vulkanInstance = FakeInstance();
  VkInstanceCreateInfo vk_instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  XrVulkanInstanceCreateInfoKHR instance_info{XR_TYPE_VULKAN_INSTANCE_CREATE_INFO_KHR};
  instance_info.pfnGetInstanceProcAddr = FakeGetInstanceProcAddr();
  instance_info.vulkanCreateInfo = &vk_instance_info;
  XrVulkanInstanceCreateInfoKHR no_vk_info = instance_info;
  no_vk_info.vulkanCreateInfo = nullptr;
  VkDeviceCreateInfo vk_device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  XrVulkanDeviceCreateInfoKHR device_info{XR_TYPE_VULKAN_DEVICE_CREATE_INFO_KHR};
  device_info.vulkanCreateInfo = &vk_device_info;
  VkInstance vk_instance = VK_NULL_HANDLE;
  VkDevice vk_device = VK_NULL_HANDLE;
  VkResult vk_result = VK_SUCCESS;
  struct Case {
    const char* name;
    XrResult result;
    XrResult expected;
  };
  // Every call runs while the array is built, in listing order, and the results are compared
  // afterwards; a wrong instance gives XR_ERROR_HANDLE_INVALID to the requirements and extension
  // queries, but XR_ERROR_VALIDATION_FAILURE to the device and create functions.
  const Case cases[] = {
      {"requirements, wrong instance", requirements(wrong, system_, &reqs), XR_ERROR_HANDLE_INVALID},
      {"requirements, wrong system", requirements(instance_, 7, &reqs), XR_ERROR_SYSTEM_INVALID},
      {"requirements, null output", requirements(instance_, system_, nullptr), XR_ERROR_VALIDATION_FAILURE},
      {"device, null Vulkan instance", device(instance_, system_, VK_NULL_HANDLE, &physical),
       XR_ERROR_VALIDATION_FAILURE},
      {"device, null output", device(instance_, system_, FakeInstance(), nullptr), XR_ERROR_VALIDATION_FAILURE},
      {"device, wrong instance", device(wrong, system_, FakeInstance(), &physical), XR_ERROR_VALIDATION_FAILURE},
      {"device2, null info", device2(instance_, nullptr, &physical), XR_ERROR_VALIDATION_FAILURE},
      {"device2, wrong instance", device2(wrong, &get_info, &physical), XR_ERROR_VALIDATION_FAILURE},
      {"create instance, null result", create_instance(instance_, &instance_info, &vk_instance, nullptr),
       XR_ERROR_VALIDATION_FAILURE},
      {"create instance, no Vulkan create info", create_instance(instance_, &no_vk_info, &vk_instance, &vk_result),
       XR_ERROR_VALIDATION_FAILURE},
      {"create instance, wrong instance", create_instance(wrong, &instance_info, &vk_instance, &vk_result),
       XR_ERROR_VALIDATION_FAILURE},
      {"create device, null info", create_device(instance_, nullptr, &vk_device, &vk_result),
       XR_ERROR_VALIDATION_FAILURE},
      {"create device, wrong instance", create_device(wrong, &device_info, &vk_device, &vk_result),
       XR_ERROR_VALIDATION_FAILURE},
      {"extensions, wrong instance", instance_extensions(wrong, system_, 0, nullptr, nullptr),
       XR_ERROR_HANDLE_INVALID},
      {"extensions, null count", instance_extensions(instance_, system_, 0, nullptr, nullptr),
       XR_ERROR_VALIDATION_FAILURE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  // None of the refused calls may reach the fake's vkCreateInstance.
  EXPECT_EQ(Fake().create_instance_calls, 0);
}

TEST_F(VulkanBindingTest, RequirementsExtensionsAndDeviceSelection) {
  XrGraphicsRequirementsVulkanKHR reqs{XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR};
  ASSERT_EQ(Get<PFN_xrGetVulkanGraphicsRequirementsKHR>("xrGetVulkanGraphicsRequirementsKHR")(instance_, system_,
                                                                                              &reqs),
            XR_SUCCESS);
  EXPECT_EQ(reqs.minApiVersionSupported, XR_MAKE_VERSION(1, 0, 0));
  EXPECT_EQ(reqs.maxApiVersionSupported, XR_MAKE_VERSION(1, 3, 0));
  // Both extension queries share one signature, so one pointer type serves both; a count of 1 is
  // the terminator alone, meaning no extensions are required.
  for (const char* name : {"xrGetVulkanInstanceExtensionsKHR", "xrGetVulkanDeviceExtensionsKHR"}) {
    uint32_t count = 0;
    // Prefilled with non-empty text, so a call that writes nothing fails the empty-string check.
    char text[8] = "xxxxxxx";
    auto fn = Get<PFN_xrGetVulkanInstanceExtensionsKHR>(name);
    ASSERT_EQ(fn(instance_, system_, 0, &count, nullptr), XR_SUCCESS);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(fn(instance_, system_, sizeof(text), &count, text), XR_SUCCESS);
    EXPECT_STREQ(text, "");
  }
  // Found through the fake passed at instance creation; the first device.
  VkResult vk_result = VK_ERROR_UNKNOWN;
  ASSERT_EQ(CreateVulkanInstance({}, 0, &vk_result), XR_SUCCESS);
  // With three devices offered the runtime still answers with the first one, the fake's own
  // physical device.
  Fake().physical_device_count = 3;
  XrVulkanGraphicsDeviceGetInfoKHR get_info{XR_TYPE_VULKAN_GRAPHICS_DEVICE_GET_INFO_KHR};
  get_info.systemId = system_;
  get_info.vulkanInstance = FakeInstance();
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  // Attached after instance creation; the checks only look for the selection and the no-device
  // messages.
  LogCapture log;
  ASSERT_EQ(Get<PFN_xrGetVulkanGraphicsDevice2KHR>("xrGetVulkanGraphicsDevice2KHR")(instance_, &get_info, &physical),
            XR_SUCCESS);
  EXPECT_EQ(physical, FakePhysicalDevice());
  EXPECT_TRUE(log.Contains("Tavrel: Selected Vulkan device: fake device"));
  // The same query with no devices offered must fail and log it, not return a stale handle.
  Fake().physical_device_count = 0;
  EXPECT_EQ(Get<PFN_xrGetVulkanGraphicsDevice2KHR>("xrGetVulkanGraphicsDevice2KHR")(instance_, &get_info, &physical),
            XR_ERROR_RUNTIME_FAILURE);
  EXPECT_TRUE(log.Contains("Tavrel: No Vulkan physical devices found"));
}

TEST_F(VulkanBindingTest, EnableTwoFunctionsNeedTheirExtension) {
  // Destroys the default instance so one with only the first enable extension can take its place;
  // the fixture's TearDown later destroys the new one.
  TearDown();
  CreateInstance({"XR_KHR_vulkan_enable"});
  PFN_xrVoidFunction fn = nullptr;
  // Asking for an enable2 function without that extension is refused, while the enable1 function
  // stays available.
  EXPECT_EQ(TavGetInstanceProcAddr(instance_, "xrCreateVulkanInstanceKHR", &fn), XR_ERROR_FUNCTION_UNSUPPORTED);
  EXPECT_EQ(TavGetInstanceProcAddr(instance_, "xrGetVulkanGraphicsDeviceKHR", &fn), XR_SUCCESS);
}

TEST_F(VulkanBindingTest, SessionBindingChecks) {
  LogCapture log;
  VkResult vk_result = VK_ERROR_UNKNOWN;
  ASSERT_EQ(CreateVulkanInstance({}, 0, &vk_result), XR_SUCCESS);
  // Refused before the binding is even checked, because QueryRequirements has not yet run.
  EXPECT_EQ(CreateSession(FakeBinding()), XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING);
  QueryRequirements();
  XrGraphicsBindingVulkanKHR binding = FakeBinding();
  binding.device = VK_NULL_HANDLE;
  EXPECT_EQ(CreateSession(binding), XR_ERROR_GRAPHICS_DEVICE_INVALID);
  binding = FakeBinding();
  // A queue family index the test expects the fake device not to have.
  binding.queueFamilyIndex = 4;
  EXPECT_EQ(CreateSession(binding), XR_ERROR_GRAPHICS_DEVICE_INVALID);
  // A null instance with nothing resolved yet.
  ResetVulkanDispatchForTesting();
  binding = FakeBinding();
  binding.instance = VK_NULL_HANDLE;
  EXPECT_EQ(CreateSession(binding), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_TRUE(log.Contains("Tavrel: xrCreateSession Vulkan binding requires a non-null Vulkan instance"));
  // No application dispatch and no loader in this process.
  EXPECT_EQ(CreateSession(FakeBinding()), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_TRUE(log.Contains("could not resolve vkGetInstanceProcAddr from the app-provided dispatch"));
  // None of the refused attempts left a session behind.
  EXPECT_EQ(session_, XR_NULL_HANDLE);
}

TEST_F(VulkanBindingTest, SwapchainsUseTheVulkanFormatsAndFailCleanlyWhenImagesCannotBeMade) {
  VkResult vk_result = VK_ERROR_UNKNOWN;
  ASSERT_EQ(CreateVulkanInstance({}, 0, &vk_result), XR_SUCCESS);
  QueryRequirements();
  ASSERT_EQ(CreateSession(FakeBinding()), XR_SUCCESS);
  uint32_t count = 0;
  int64_t formats[6] = {};
  auto enumerate = Get<PFN_xrEnumerateSwapchainFormats>("xrEnumerateSwapchainFormats");
  ASSERT_EQ(enumerate(session_, 6, &count, formats), XR_SUCCESS);
  // The offered formats and their order are compared as raw numbers.
  EXPECT_EQ(std::vector<int64_t>(formats, formats + 6), (std::vector<int64_t>{44, 37, 50, 43, 126, 130}));

  XrSwapchain swapchain = XR_NULL_HANDLE;
  // A format outside the offered list is refused before any image is made.
  EXPECT_EQ(CreateSwapchain(80, &swapchain), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);
  struct Case {
    const char* name;
    int fail_image;
    int fail_memory;
    const char* message;
  };
  // Each index counts from zero over the calls within one swapchain creation, and -1 disables that
  // failure.
  const Case cases[] = {
      {"second image", 1, -1, "Tavrel: vkCreateImage failed with -2"},
      {"third memory", -1, 2, "Tavrel: vkAllocateMemory failed with -2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // The counters restart per case, so equal created and destroyed counts prove that the partial
    // swapchain was fully given back.
    ResetFake();
    Fake().fail_create_image_at = c.fail_image;
    Fake().fail_allocate_at = c.fail_memory;
    EXPECT_EQ(CreateSwapchain(44, &swapchain), XR_ERROR_RUNTIME_FAILURE);
    EXPECT_TRUE(log.Contains(c.message));
    // Whatever was made is given back.
    EXPECT_EQ(Fake().images_destroyed, Fake().images_created);
    EXPECT_EQ(Fake().memories_freed, Fake().memories_allocated);
  }

  // Working creation: three images with the usage the application renders
  // and the copy reads with; the depth format gets a depth attachment.
  ResetFake();
  ASSERT_EQ(CreateSwapchain(44, &swapchain), XR_SUCCESS);
  ASSERT_EQ(Fake().image_infos.size(), 3u);
  EXPECT_EQ(Fake().image_infos[0].usage, 0x15u);
  XrSwapchain depth = XR_NULL_HANDLE;
  ASSERT_EQ(CreateSwapchain(126, &depth), XR_SUCCESS);
  // back() is the last image of the depth swapchain, whose usage differs from the colour one.
  EXPECT_EQ(Fake().image_infos.back().usage, 0x25u);
  XrSwapchainImageVulkanKHR images[3] = {{XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR},
                                         {XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR},
                                         {XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR}};
  ASSERT_EQ(Get<PFN_xrEnumerateSwapchainImages>("xrEnumerateSwapchainImages")(
                swapchain, 3, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(images)),
            XR_SUCCESS);
  EXPECT_NE(images[0].image, VK_NULL_HANDLE);
  EXPECT_NE(images[0].image, images[1].image);
  // Zero-initialised Metal structs carry no Vulkan image type, so the Vulkan session refuses them.
  XrSwapchainImageMetalKHR metal[3] = {};
  EXPECT_EQ(Get<PFN_xrEnumerateSwapchainImages>("xrEnumerateSwapchainImages")(
                swapchain, 3, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(metal)),
            XR_ERROR_VALIDATION_FAILURE);
  ASSERT_EQ(Get<PFN_xrDestroySwapchain>("xrDestroySwapchain")(swapchain), XR_SUCCESS);
  ASSERT_EQ(Get<PFN_xrDestroySwapchain>("xrDestroySwapchain")(depth), XR_SUCCESS);
  // Three images and three memories for each of the two swapchains.
  EXPECT_EQ(Fake().images_destroyed, 6);
  EXPECT_EQ(Fake().memories_freed, 6);
}

}  // namespace
}  // namespace tavrel::testing
