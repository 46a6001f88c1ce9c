/*
 * Implements just enough of a Vulkan driver for the runtime's instance, device and image code to
 * run without a GPU. GetInstanceProcAddr and GetDeviceProcAddr map names to the static functions
 * here, and each of those functions reads or updates the single global FakeVulkan. A test sets the
 * offer fields (extension lists, device and queue counts, forced results, one-shot failure
 * indices), drives the runtime, then inspects the counters and recorded create infos. Handles are
 * fixed integers cast to handle types and are never dereferenced, so only their identity matters.
 */
#include "fake_vulkan.h"

#include <cstring>

namespace tavrel::testing {
namespace {

// The process-wide state shared by every entry point; Fake() exposes it and ResetFake() replaces
// it.
FakeVulkan g_fake;

template <typename T>
T Handle(uintptr_t value) {
  // Handle values are 0x1000 for the instance, 0x2000+i for physical devices, 0x3000 for the
  // device, and 0x5000+n and 0x6000+n for images and memory.
  return reinterpret_cast<T>(value);
}

// Copies the caller's names into strings so the record outlives the create-info arrays.
std::vector<std::string> Names(uint32_t count, const char* const* names) {
  std::vector<std::string> list;
  for (uint32_t i = 0; i < count; ++i) list.emplace_back(names[i]);
  return list;
}

// Follows the Vulkan two-call pattern. A null out only reports the count; otherwise it copies at
// most *count names. For example, with three offered and *count 2, it writes two, sets *count to 2
// and returns VK_INCOMPLETE.
VkResult ListExtensions(const std::vector<std::string>& offered, uint32_t* count, VkExtensionProperties* out) {
  if (out == nullptr) {
    *count = static_cast<uint32_t>(offered.size());
    return VK_SUCCESS;
  }
  uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(offered.size()));
  for (uint32_t i = 0; i < n; ++i) {
    out[i] = {};
    // The entry was zeroed first, and at most size − 1 bytes are copied, so the name stays
    // NUL-terminated.
    std::strncpy(out[i].extensionName, offered[i].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
  }
  *count = n;
  return n < offered.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks*,
                                              VkInstance* instance) {
  ++g_fake.create_instance_calls;
  // The call and its arguments are recorded before the forced result is checked, so a failing
  // create still shows what was asked.
  g_fake.instance_flags = info->flags;
  g_fake.instance_extensions_asked = Names(info->enabledExtensionCount, info->ppEnabledExtensionNames);
  if (g_fake.create_instance_result != VK_SUCCESS) return g_fake.create_instance_result;
  *instance = FakeInstance();
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensionProperties(const char*, uint32_t* count,
                                                                    VkExtensionProperties* out) {
  return ListExtensions(g_fake.loader_extensions, count, out);
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance, const VkAllocationCallbacks*) {}

VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance, uint32_t* count, VkPhysicalDevice* out) {
  if (out == nullptr) {
    *count = g_fake.physical_device_count;
    return VK_SUCCESS;
  }
  uint32_t n = std::min(*count, g_fake.physical_device_count);
  // Device i gets handle 0x2000 + i, so the first device equals FakePhysicalDevice().
  for (uint32_t i = 0; i < n; ++i) out[i] = Handle<VkPhysicalDevice>(0x2000 + i);
  *count = n;
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice, VkPhysicalDeviceProperties* properties) {
  *properties = {};
  std::strcpy(properties->deviceName, "fake device");
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties(VkPhysicalDevice,
                                                             VkPhysicalDeviceMemoryProperties* properties) {
  *properties = {};
  // Type 0 is host-visible and type 1 device-local; the requirements' type mask 0x3 allows both,
  // and AllocateMemory accepts only type 1.
  properties->memoryTypeCount = 2;
  properties->memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  properties->memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  properties->memoryHeapCount = 1;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice, uint32_t* count,
                                                                  VkQueueFamilyProperties* out) {
  if (out == nullptr) {
    *count = g_fake.queue_family_count;
    return;
  }
  // Each family reports graphics, one queue, no timestamp bits and a 1×1×1 transfer granularity,
  // for as many entries as the caller's *count.
  for (uint32_t i = 0; i < *count; ++i) out[i] = {VK_QUEUE_GRAPHICS_BIT, 1, 0, {1, 1, 1}};
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice, const char*, uint32_t* count,
                                                                  VkExtensionProperties* out) {
  return ListExtensions(g_fake.device_extensions, count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks*, VkDevice* device) {
  ++g_fake.create_device_calls;
  g_fake.device_extensions_asked = Names(info->enabledExtensionCount, info->ppEnabledExtensionNames);
  if (g_fake.create_device_result != VK_SUCCESS) return g_fake.create_device_result;
  *device = FakeDevice();
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateImage(VkDevice, const VkImageCreateInfo* info, const VkAllocationCallbacks*,
                                           VkImage* image) {
  // images_created counts only successful creations, so an index of 1 lets the first image through
  // and fails the second call. The index then resets to -1, making the failure one-shot, and the
  // third call gets handle 0x5002.
  if (g_fake.images_created == g_fake.fail_create_image_at) {
    g_fake.fail_create_image_at = -1;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  g_fake.image_infos.push_back(*info);
  *image = Handle<VkImage>(0x5000 + ++g_fake.images_created);
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyImage(VkDevice, VkImage image, const VkAllocationCallbacks*) {
  // Null handles are not counted, so images_destroyed can be compared directly with
  // images_created.
  if (image != VK_NULL_HANDLE) ++g_fake.images_destroyed;
}

VKAPI_ATTR void VKAPI_CALL GetImageMemoryRequirements(VkDevice, VkImage, VkMemoryRequirements* requirements) {
  *requirements = {4096, 256, 0x3};
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice, const VkMemoryAllocateInfo* info,
                                              const VkAllocationCallbacks*, VkDeviceMemory* memory) {
  // Same one-shot rule as CreateImage, counted over successful allocations.
  if (g_fake.memories_allocated == g_fake.fail_allocate_at) {
    g_fake.fail_allocate_at = -1;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  // The runtime must pick the device-local type the requirements allow.
  if (info->memoryTypeIndex != 1) return VK_ERROR_UNKNOWN;
  *memory = Handle<VkDeviceMemory>(0x6000 + ++g_fake.memories_allocated);
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL FreeMemory(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*) {
  if (memory != VK_NULL_HANDLE) ++g_fake.memories_freed;
}

VKAPI_ATTR VkResult VKAPI_CALL BindImageMemory(VkDevice, VkImage, VkDeviceMemory, VkDeviceSize) {
  return VK_SUCCESS;
}

// Only the image and memory entry points are reachable from a device; any other name returns null.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice, const char* name) {
  struct Entry {
    const char* name;
    PFN_vkVoidFunction function;
  };
  static const Entry entries[] = {
      {"vkCreateImage", reinterpret_cast<PFN_vkVoidFunction>(&CreateImage)},
      {"vkDestroyImage", reinterpret_cast<PFN_vkVoidFunction>(&DestroyImage)},
      {"vkGetImageMemoryRequirements", reinterpret_cast<PFN_vkVoidFunction>(&GetImageMemoryRequirements)},
      {"vkAllocateMemory", reinterpret_cast<PFN_vkVoidFunction>(&AllocateMemory)},
      {"vkFreeMemory", reinterpret_cast<PFN_vkVoidFunction>(&FreeMemory)},
      {"vkBindImageMemory", reinterpret_cast<PFN_vkVoidFunction>(&BindImageMemory)},
  };
  for (const Entry& e : entries) {
    if (std::strcmp(e.name, name) == 0) return e.function;
  }
  return nullptr;
}

// The instance argument is ignored, so global functions such as vkCreateInstance resolve with a
// null instance too. vkGetDeviceProcAddr is reached through this table.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance, const char* name) {
  struct Entry {
    const char* name;
    PFN_vkVoidFunction function;
  };
  static const Entry entries[] = {
      {"vkCreateInstance", reinterpret_cast<PFN_vkVoidFunction>(&CreateInstance)},
      {"vkEnumerateInstanceExtensionProperties",
       reinterpret_cast<PFN_vkVoidFunction>(&EnumerateInstanceExtensionProperties)},
      {"vkDestroyInstance", reinterpret_cast<PFN_vkVoidFunction>(&DestroyInstance)},
      {"vkEnumeratePhysicalDevices", reinterpret_cast<PFN_vkVoidFunction>(&EnumeratePhysicalDevices)},
      {"vkGetPhysicalDeviceProperties", reinterpret_cast<PFN_vkVoidFunction>(&GetPhysicalDeviceProperties)},
      {"vkGetPhysicalDeviceMemoryProperties",
       reinterpret_cast<PFN_vkVoidFunction>(&GetPhysicalDeviceMemoryProperties)},
      {"vkGetPhysicalDeviceQueueFamilyProperties",
       reinterpret_cast<PFN_vkVoidFunction>(&GetPhysicalDeviceQueueFamilyProperties)},
      {"vkEnumerateDeviceExtensionProperties",
       reinterpret_cast<PFN_vkVoidFunction>(&EnumerateDeviceExtensionProperties)},
      {"vkGetDeviceProcAddr", reinterpret_cast<PFN_vkVoidFunction>(&GetDeviceProcAddr)},
      {"vkCreateDevice", reinterpret_cast<PFN_vkVoidFunction>(&CreateDevice)},
  };
  for (const Entry& e : entries) {
    if (std::strcmp(e.name, name) == 0) return e.function;
  }
  return nullptr;
}

}  // namespace

FakeVulkan& Fake() { return g_fake; }
// Assigns a fresh default object, which clears every counter and record, restores VK_SUCCESS
// results and re-arms no failure.
void ResetFake() { g_fake = FakeVulkan{}; }
PFN_vkGetInstanceProcAddr FakeGetInstanceProcAddr() { return &GetInstanceProcAddr; }
VkInstance FakeInstance() { return Handle<VkInstance>(0x1000); }
VkPhysicalDevice FakePhysicalDevice() { return Handle<VkPhysicalDevice>(0x2000); }
VkDevice FakeDevice() { return Handle<VkDevice>(0x3000); }

}  // namespace tavrel::testing
