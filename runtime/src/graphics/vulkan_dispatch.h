// The Vulkan entry points the runtime calls, resolved at run time from the
// application's vkGetInstanceProcAddr or from a Vulkan loader already loaded
// in the process. The runtime never links the loader itself.
#pragma once

#include <cstdint>

#include "graphics/vulkan_api.h"

namespace tavrel {

// Device-level functions of one device. A swapchain keeps its own copy, so a
// later device loaded into the process-wide table cannot change its calls.
struct VulkanDeviceFunctions {
  VkDevice device = VK_NULL_HANDLE;
  PFN_vkCreateImage vkCreateImage = nullptr;
  PFN_vkDestroyImage vkDestroyImage = nullptr;
  PFN_vkGetImageMemoryRequirements vkGetImageMemoryRequirements = nullptr;
  PFN_vkAllocateMemory vkAllocateMemory = nullptr;
  PFN_vkFreeMemory vkFreeMemory = nullptr;
  PFN_vkBindImageMemory vkBindImageMemory = nullptr;
  // The snapshot copy into host-readable memory.
  PFN_vkGetDeviceQueue vkGetDeviceQueue = nullptr;
  PFN_vkCreateBuffer vkCreateBuffer = nullptr;
  PFN_vkDestroyBuffer vkDestroyBuffer = nullptr;
  PFN_vkGetBufferMemoryRequirements vkGetBufferMemoryRequirements = nullptr;
  PFN_vkBindBufferMemory vkBindBufferMemory = nullptr;
  PFN_vkMapMemory vkMapMemory = nullptr;
  PFN_vkUnmapMemory vkUnmapMemory = nullptr;
  PFN_vkInvalidateMappedMemoryRanges vkInvalidateMappedMemoryRanges = nullptr;
  PFN_vkCreateCommandPool vkCreateCommandPool = nullptr;
  PFN_vkDestroyCommandPool vkDestroyCommandPool = nullptr;
  PFN_vkAllocateCommandBuffers vkAllocateCommandBuffers = nullptr;
  PFN_vkBeginCommandBuffer vkBeginCommandBuffer = nullptr;
  PFN_vkEndCommandBuffer vkEndCommandBuffer = nullptr;
  PFN_vkResetCommandBuffer vkResetCommandBuffer = nullptr;
  PFN_vkCmdPipelineBarrier vkCmdPipelineBarrier = nullptr;
  PFN_vkCmdCopyImageToBuffer vkCmdCopyImageToBuffer = nullptr;
  PFN_vkQueueSubmit vkQueueSubmit = nullptr;
  PFN_vkCreateFence vkCreateFence = nullptr;
  PFN_vkDestroyFence vkDestroyFence = nullptr;
  PFN_vkWaitForFences vkWaitForFences = nullptr;
  PFN_vkResetFences vkResetFences = nullptr;

  // Everything image creation needs.
  bool HasImageFunctions() const;
  // Everything the snapshot copy needs.
  bool HasCopyFunctions() const;
};

struct VulkanDispatch {
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
  VkInstance instance = VK_NULL_HANDLE;  // the last instance seen
  PFN_vkCreateInstance vkCreateInstance = nullptr;
  PFN_vkEnumerateInstanceExtensionProperties vkEnumerateInstanceExtensionProperties = nullptr;
  PFN_vkDestroyInstance vkDestroyInstance = nullptr;
  PFN_vkEnumeratePhysicalDevices vkEnumeratePhysicalDevices = nullptr;
  PFN_vkGetPhysicalDeviceProperties vkGetPhysicalDeviceProperties = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties vkGetPhysicalDeviceMemoryProperties = nullptr;
  PFN_vkGetPhysicalDeviceQueueFamilyProperties vkGetPhysicalDeviceQueueFamilyProperties = nullptr;
  PFN_vkEnumerateDeviceExtensionProperties vkEnumerateDeviceExtensionProperties = nullptr;
  PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr = nullptr;
  PFN_vkCreateDevice vkCreateDevice = nullptr;
  // The device-level functions of the last device loaded.
  VulkanDeviceFunctions device;
};

// The process-wide table. Written during instance, session and swapchain
// creation, which an application performs from one thread at a time.
extern VulkanDispatch gVulkanDispatch;

// Forgets every resolved function (tests only: the table lives for the
// process otherwise).
void ResetVulkanDispatchForTesting();

// The application's vkGetInstanceProcAddr when set, else the one of a Vulkan
// loader already in the process (global symbol lookup), else null.
PFN_vkGetInstanceProcAddr ResolveVulkanGetInstanceProcAddrFromProcess(const VulkanDispatch& dispatch);

// Resolves the instance-level functions for a Vulkan instance; false, with an
// error naming the caller, when that is not possible.
bool EnsureVulkanInstanceDispatch(VkInstance instance, const char* caller);

// Resolves the instance-level functions with the stored vkGetInstanceProcAddr.
void ResolveVulkanInstanceFunctions(VkInstance instance);

// Loads the device-level functions of a device into the process-wide table.
void LoadDeviceFunctions(VkDevice device);

}  // namespace tavrel
