// Entry functions of XR_KHR_vulkan_enable and XR_KHR_vulkan_enable2.
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "entry/dispatch_entry.h"
#include "entry/runtime.h"
#include "graphics/gpu_device.h"
#include "graphics/vulkan_api.h"
#include "graphics/vulkan_create_info.h"
#include "graphics/vulkan_dispatch.h"
#include "instance/instance.h"

namespace tavrel {
namespace {

// Asks the application-supplied vkEnumerateInstanceExtensionProperties for the loader's instance
// extensions with the usual two calls. Returns an empty list when the function is unresolved, the
// count query fails or nothing is reported.
std::vector<std::string> LoaderInstanceExtensions() {
  std::vector<std::string> names;
  auto enumerate = gVulkanDispatch.vkEnumerateInstanceExtensionProperties;
  if (enumerate == nullptr) return names;
  uint32_t count = 0;
  if (enumerate(nullptr, &count, nullptr) != VK_SUCCESS || count == 0) return names;
  std::vector<VkExtensionProperties> properties(count);
  // The fill call may return VK_INCOMPLETE, which is positive and accepted; resizing to the count
  // written back keeps only filled entries, so 20 counted and 18 written leaves 18 names.
  if (enumerate(nullptr, &count, properties.data()) < 0) return names;
  properties.resize(count);
  for (const VkExtensionProperties& p : properties) names.emplace_back(p.extensionName);
  return names;
}

// Same two-call pattern for one physical device's extensions, with no layer name; a null handle or
// an unresolved function gives an empty list.
std::vector<std::string> PhysicalDeviceExtensions(VkPhysicalDevice physical_device) {
  std::vector<std::string> names;
  auto enumerate = gVulkanDispatch.vkEnumerateDeviceExtensionProperties;
  if (enumerate == nullptr || physical_device == VK_NULL_HANDLE) return names;
  uint32_t count = 0;
  if (enumerate(physical_device, nullptr, &count, nullptr) != VK_SUCCESS || count == 0) return names;
  std::vector<VkExtensionProperties> properties(count);
  if (enumerate(physical_device, nullptr, &count, properties.data()) < 0) return names;
  properties.resize(count);
  for (const VkExtensionProperties& p : properties) names.emplace_back(p.extensionName);
  return names;
}

// Fills the Vulkan version range after checking the handle, the system id and that at least one of
// the two Vulkan extensions is enabled.
XRAPI_ATTR XrResult XRAPI_CALL TavGetVulkanGraphicsRequirementsKHR(XrInstance instance, XrSystemId system_id,
                                                                    XrGraphicsRequirementsVulkanKHR* requirements) {
  try {
    Instance* owner = Runtime::FromHandle<Instance>(instance);
    if (owner == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (system_id != 1) return XR_ERROR_SYSTEM_INVALID;
    if (requirements == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (!owner->IsExtensionEnabled("XR_KHR_vulkan_enable") && !owner->IsExtensionEnabled("XR_KHR_vulkan_enable2")) {
      return XR_ERROR_FUNCTION_UNSUPPORTED;
    }
    (void)EnsureMetalDevice();
    // The result of EnsureMetalDevice is discarded just above, so the range, Vulkan 1.0 through
    // 1.3, is reported even when it fails.
    requirements->type = XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR;
    requirements->minApiVersionSupported = XR_MAKE_VERSION(1, 0, 0);
    requirements->maxApiVersionSupported = XR_MAKE_VERSION(1, 3, 0);
    owner->MarkVulkanGraphicsRequirementsQueried();
    spdlog::info("Tavrel: Vulkan graphics requirements provided");
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetVulkanGraphicsRequirements2KHR(XrInstance instance, XrSystemId system_id,
                                                                     XrGraphicsRequirementsVulkan2KHR* requirements) {
  // In the OpenXR headers the enable2 requirements struct is the same type as the enable one, so
  // the pointer passes straight through and both entries share every check.
  return TavGetVulkanGraphicsRequirementsKHR(instance, system_id, requirements);
}

// The runtime asks for no extra extensions here: the list is one empty string.
XrResult EmptyExtensionString(XrInstance instance, uint32_t capacity, uint32_t* count, char* buffer) {
  // Writes a required size of 1, the terminator alone. With capacity 0 this is a pure size query;
  // with any capacity and a buffer, only the first byte is written.
  if (Runtime::FromHandle<Instance>(instance) == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  *count = 1;
  if (capacity > 0 && buffer != nullptr) buffer[0] = '\0';
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetVulkanInstanceExtensionsKHR(XrInstance instance, XrSystemId /*system_id*/,
                                                                  uint32_t capacity, uint32_t* count, char* buffer) {
  return EmptyExtensionString(instance, capacity, count, buffer);
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetVulkanDeviceExtensionsKHR(XrInstance instance, XrSystemId /*system_id*/,
                                                                uint32_t capacity, uint32_t* count, char* buffer) {
  return EmptyExtensionString(instance, capacity, count, buffer);
}

// Resolves the instance-level functions for vk_instance, with caller passed through to
// EnsureVulkanInstanceDispatch. Then picks the first physical device the instance enumerates, and
// logs its name when vkGetPhysicalDeviceProperties is available.
XrResult SelectPhysicalDevice(VkInstance vk_instance, const char* caller, VkPhysicalDevice* device) {
  if (!EnsureVulkanInstanceDispatch(vk_instance, caller)) return XR_ERROR_RUNTIME_FAILURE;
  uint32_t count = 0;
  VkResult listed = gVulkanDispatch.vkEnumeratePhysicalDevices(vk_instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  if (listed == VK_SUCCESS && count > 0) {
    listed = gVulkanDispatch.vkEnumeratePhysicalDevices(vk_instance, &count, devices.data());
    // A negative result empties the list; VK_INCOMPLETE keeps the count written back, which may be
    // fewer than first reported.
    devices.resize(listed < 0 ? 0 : count);
  }
  if (devices.empty()) {
    spdlog::error("Tavrel: No Vulkan physical devices found");
    return XR_ERROR_RUNTIME_FAILURE;
  }
  *device = devices.front();
  if (gVulkanDispatch.vkGetPhysicalDeviceProperties != nullptr) {
    VkPhysicalDeviceProperties properties{};
    gVulkanDispatch.vkGetPhysicalDeviceProperties(*device, &properties);
    spdlog::info("Tavrel: Selected Vulkan device: {}", properties.deviceName);
  }
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetVulkanGraphicsDeviceKHR(XrInstance instance, XrSystemId /*system_id*/,
                                                              VkInstance vk_instance, VkPhysicalDevice* device) {
  try {
    if (device == nullptr || vk_instance == VK_NULL_HANDLE || Runtime::FromHandle<Instance>(instance) == nullptr) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    return SelectPhysicalDevice(vk_instance, "xrGetVulkanGraphicsDeviceKHR", device);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetVulkanGraphicsDevice2KHR(XrInstance instance,
                                                               const XrVulkanGraphicsDeviceGetInfoKHR* info,
                                                               VkPhysicalDevice* device) {
  try {
    if (device == nullptr || info == nullptr || Runtime::FromHandle<Instance>(instance) == nullptr) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    // enable2 takes the Vulkan instance from the info struct; a null one is rejected before any
    // dispatch is resolved.
    if (info->vulkanInstance == VK_NULL_HANDLE) return XR_ERROR_VALIDATION_FAILURE;
    return SelectPhysicalDevice(info->vulkanInstance, "xrGetVulkanGraphicsDeviceKHR", device);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Creates the application's VkInstance through the application's own vkGetInstanceProcAddr, after
// adjusting the extension list and flags. Then keeps the instance in gVulkanDispatch and resolves
// its instance-level functions.
XRAPI_ATTR XrResult XRAPI_CALL TavCreateVulkanInstanceKHR(XrInstance instance,
                                                           const XrVulkanInstanceCreateInfoKHR* info,
                                                           VkInstance* vk_instance, VkResult* vk_result) {
  try {
    if (info == nullptr || vk_instance == nullptr || vk_result == nullptr || info->vulkanCreateInfo == nullptr ||
        Runtime::FromHandle<Instance>(instance) == nullptr) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    (void)EnsureMetalDevice();
    // Each call replaces the global loader entry with the one in this info, so the latest pointer
    // wins; a null one clears both functions resolved below.
    gVulkanDispatch.vkGetInstanceProcAddr = info->pfnGetInstanceProcAddr;
    if (gVulkanDispatch.vkGetInstanceProcAddr != nullptr) {
      // Global functions are looked up with a null instance, as Vulkan requires for
      // vkCreateInstance and vkEnumerateInstanceExtensionProperties.
      gVulkanDispatch.vkCreateInstance = reinterpret_cast<PFN_vkCreateInstance>(
          gVulkanDispatch.vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
      gVulkanDispatch.vkEnumerateInstanceExtensionProperties =
          reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(
              gVulkanDispatch.vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties"));
    } else {
      gVulkanDispatch.vkCreateInstance = nullptr;
      gVulkanDispatch.vkEnumerateInstanceExtensionProperties = nullptr;
    }
    if (gVulkanDispatch.vkCreateInstance == nullptr) {
      spdlog::error("Tavrel: Failed to resolve vkCreateInstance from app");
      return XR_ERROR_RUNTIME_FAILURE;
    }
    // Only this copy and the names vector are adjusted; the application's create info is not
    // modified here.
    VkInstanceCreateInfo create_info = *info->vulkanCreateInfo;
    std::vector<const char*> names =
        CopyExtensionNames(create_info.enabledExtensionCount, create_info.ppEnabledExtensionNames);
    // The loader's list can only be read after vkEnumerateInstanceExtensionProperties is resolved
    // above. The rule receives it with the flags and the copied names, before the count and
    // pointer are taken from names.
    ApplyInstancePortabilityRule(LoaderInstanceExtensions(), &create_info.flags, names);
    create_info.enabledExtensionCount = static_cast<uint32_t>(names.size());
    // create_info points into names, so names must live until vkCreateInstance returns; an empty
    // list is passed as a null pointer with count 0.
    create_info.ppEnabledExtensionNames = names.empty() ? nullptr : names.data();
    VkInstance created = VK_NULL_HANDLE;
    *vk_result = gVulkanDispatch.vkCreateInstance(&create_info, info->vulkanAllocator, &created);
    // *vk_result already holds the Vulkan error, so the application sees it alongside
    // XR_ERROR_RUNTIME_FAILURE.
    if (*vk_result != VK_SUCCESS) {
      spdlog::error("Tavrel: vkCreateInstance failed with {}", static_cast<int>(*vk_result));
      return XR_ERROR_RUNTIME_FAILURE;
    }
    *vk_instance = created;
    gVulkanDispatch.instance = created;
    // The new instance becomes the one in the global dispatch table, and its instance-level
    // functions are resolved from it.
    ResolveVulkanInstanceFunctions(created);
    spdlog::info("Tavrel: Created Vulkan instance on behalf of app");
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Creates the application's VkDevice with the same copy-and-adjust of extension names, checked
// against the physical device's own extension list.
XRAPI_ATTR XrResult XRAPI_CALL TavCreateVulkanDeviceKHR(XrInstance instance, const XrVulkanDeviceCreateInfoKHR* info,
                                                         VkDevice* vk_device, VkResult* vk_result) {
  try {
    if (info == nullptr || vk_device == nullptr || vk_result == nullptr || info->vulkanCreateInfo == nullptr ||
        Runtime::FromHandle<Instance>(instance) == nullptr) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    VkDeviceCreateInfo create_info = *info->vulkanCreateInfo;
    std::vector<const char*> names =
        CopyExtensionNames(create_info.enabledExtensionCount, create_info.ppEnabledExtensionNames);
    // The device's extensions are enumerated before vkCreateDevice is checked; a null physical
    // device gives an empty list here rather than an error.
    ApplyDeviceExtensionRule(PhysicalDeviceExtensions(info->vulkanPhysicalDevice), names);
    create_info.enabledExtensionCount = static_cast<uint32_t>(names.size());
    create_info.ppEnabledExtensionNames = names.empty() ? nullptr : names.data();
    // vkCreateDevice is not resolved in this function and must already be in the global table;
    // otherwise the call fails without touching *vk_result.
    if (gVulkanDispatch.vkCreateDevice == nullptr) {
      spdlog::error("Tavrel: vkCreateDevice not resolved");
      return XR_ERROR_RUNTIME_FAILURE;
    }
    VkDevice created = VK_NULL_HANDLE;
    *vk_result = gVulkanDispatch.vkCreateDevice(info->vulkanPhysicalDevice, &create_info, info->vulkanAllocator,
                                                &created);
    if (*vk_result != VK_SUCCESS) {
      spdlog::error("Tavrel: vkCreateDevice failed with {}", static_cast<int>(*vk_result));
      return XR_ERROR_RUNTIME_FAILURE;
    }
    *vk_device = created;
    spdlog::info("Tavrel: Created Vulkan device on behalf of app");
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Each entry pairs an OpenXR function name with its implementation cast to a plain function
// pointer and the extension that offers it; the last field is false in every row.
const DispatchEntry kEntries[] = {
    {"xrGetVulkanInstanceExtensionsKHR", AsVoidFunction(&TavGetVulkanInstanceExtensionsKHR), "XR_KHR_vulkan_enable",
     false},
    {"xrGetVulkanDeviceExtensionsKHR", AsVoidFunction(&TavGetVulkanDeviceExtensionsKHR), "XR_KHR_vulkan_enable",
     false},
    {"xrGetVulkanGraphicsDeviceKHR", AsVoidFunction(&TavGetVulkanGraphicsDeviceKHR), "XR_KHR_vulkan_enable", false},
    {"xrGetVulkanGraphicsRequirementsKHR", AsVoidFunction(&TavGetVulkanGraphicsRequirementsKHR),
     "XR_KHR_vulkan_enable", false},
    {"xrCreateVulkanInstanceKHR", AsVoidFunction(&TavCreateVulkanInstanceKHR), "XR_KHR_vulkan_enable2", false},
    {"xrCreateVulkanDeviceKHR", AsVoidFunction(&TavCreateVulkanDeviceKHR), "XR_KHR_vulkan_enable2", false},
    {"xrGetVulkanGraphicsDevice2KHR", AsVoidFunction(&TavGetVulkanGraphicsDevice2KHR), "XR_KHR_vulkan_enable2",
     false},
    {"xrGetVulkanGraphicsRequirements2KHR", AsVoidFunction(&TavGetVulkanGraphicsRequirements2KHR),
     "XR_KHR_vulkan_enable2", false},
};

}  // namespace

// The span views a static array, so it stays valid for the life of the process.
std::span<const DispatchEntry> VulkanDispatchEntries() { return kEntries; }

}  // namespace tavrel
