/*
 * Fills a process-wide table of Vulkan function pointers in stages. First comes
 * vkGetInstanceProcAddr, from the application or by global symbol lookup. Through it come the
 * instance-level functions, and then the device-level functions through the resolved
 * vkGetDeviceProcAddr. EnsureVulkanInstanceDispatch must therefore succeed before
 * LoadDeviceFunctions can load anything. HasImageFunctions and HasCopyFunctions let callers check
 * a device table before use.
 */
#include "graphics/vulkan_dispatch.h"

#include <dlfcn.h>

#include <spdlog/spdlog.h>

namespace tavrel {

VulkanDispatch gVulkanDispatch;

namespace {

// A name the lookup cannot resolve yields null, so each slot must be checked before it is called.
template <typename Fn>
void ResolveInstance(VkInstance instance, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(gVulkanDispatch.vkGetInstanceProcAddr(instance, name));
}

template <typename Fn>
void ResolveDevice(VkDevice device, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(gVulkanDispatch.vkGetDeviceProcAddr(device, name));
}

}  // namespace

// The copy check includes every image function, so a table that passes it can also create images.
bool VulkanDeviceFunctions::HasImageFunctions() const {
  return device != VK_NULL_HANDLE && vkCreateImage && vkDestroyImage && vkGetImageMemoryRequirements &&
         vkAllocateMemory && vkFreeMemory && vkBindImageMemory;
}

bool VulkanDeviceFunctions::HasCopyFunctions() const {
  return HasImageFunctions() && vkGetDeviceQueue && vkCreateBuffer && vkDestroyBuffer &&
         vkGetBufferMemoryRequirements && vkBindBufferMemory && vkMapMemory && vkUnmapMemory &&
         vkInvalidateMappedMemoryRanges && vkCreateCommandPool && vkDestroyCommandPool && vkAllocateCommandBuffers &&
         vkBeginCommandBuffer && vkEndCommandBuffer && vkResetCommandBuffer && vkCmdPipelineBarrier &&
         vkCmdCopyImageToBuffer && vkQueueSubmit && vkCreateFence && vkDestroyFence && vkWaitForFences &&
         vkResetFences;
}

// Replaces the whole table with its defaults, so the next ensure call resolves everything from
// scratch.
void ResetVulkanDispatchForTesting() { gVulkanDispatch = VulkanDispatch{}; }

// The global lookup finds the symbol only when a Vulkan loader is already loaded into the process
// with global visibility.
PFN_vkGetInstanceProcAddr ResolveVulkanGetInstanceProcAddrFromProcess(const VulkanDispatch& dispatch) {
  if (dispatch.vkGetInstanceProcAddr != nullptr) return dispatch.vkGetInstanceProcAddr;
  return reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(RTLD_DEFAULT, "vkGetInstanceProcAddr"));
}

// vkCreateInstance and vkEnumerateInstanceExtensionProperties are not resolved here. Every other
// instance-level field is overwritten, with null for names the instance cannot resolve.
void ResolveVulkanInstanceFunctions(VkInstance instance) {
  if (gVulkanDispatch.vkGetInstanceProcAddr == nullptr) return;
  ResolveInstance(instance, "vkDestroyInstance", &gVulkanDispatch.vkDestroyInstance);
  ResolveInstance(instance, "vkEnumeratePhysicalDevices", &gVulkanDispatch.vkEnumeratePhysicalDevices);
  ResolveInstance(instance, "vkGetPhysicalDeviceProperties", &gVulkanDispatch.vkGetPhysicalDeviceProperties);
  ResolveInstance(instance, "vkGetPhysicalDeviceMemoryProperties",
                  &gVulkanDispatch.vkGetPhysicalDeviceMemoryProperties);
  ResolveInstance(instance, "vkGetPhysicalDeviceQueueFamilyProperties",
                  &gVulkanDispatch.vkGetPhysicalDeviceQueueFamilyProperties);
  ResolveInstance(instance, "vkEnumerateDeviceExtensionProperties",
                  &gVulkanDispatch.vkEnumerateDeviceExtensionProperties);
  ResolveInstance(instance, "vkGetDeviceProcAddr", &gVulkanDispatch.vkGetDeviceProcAddr);
  ResolveInstance(instance, "vkCreateDevice", &gVulkanDispatch.vkCreateDevice);
}

bool EnsureVulkanInstanceDispatch(VkInstance instance, const char* caller) {
  if (instance == VK_NULL_HANDLE) {
    spdlog::error("Tavrel: {} requires a non-null Vulkan instance", caller);
    return false;
  }
  // Once both key functions exist, the call returns true without resolving again, so the table and
  // its instance field keep the first instance's values.
  if (gVulkanDispatch.vkEnumeratePhysicalDevices != nullptr && gVulkanDispatch.vkGetDeviceProcAddr != nullptr) {
    return true;
  }
  PFN_vkGetInstanceProcAddr get_proc = ResolveVulkanGetInstanceProcAddrFromProcess(gVulkanDispatch);
  if (get_proc == nullptr) {
    spdlog::error("Tavrel: {} could not resolve vkGetInstanceProcAddr from the app-provided dispatch or from an "
                  "already-loaded Vulkan loader",
                  caller);
    return false;
  }
  // Stored before resolving, because ResolveInstance reads the pointer from the table.
  gVulkanDispatch.vkGetInstanceProcAddr = get_proc;
  gVulkanDispatch.instance = instance;
  ResolveVulkanInstanceFunctions(instance);
  // Only these two are required; the other instance functions may still be null.
  if (gVulkanDispatch.vkEnumeratePhysicalDevices == nullptr || gVulkanDispatch.vkGetDeviceProcAddr == nullptr) {
    spdlog::error("Tavrel: {} failed to resolve required Vulkan instance functions", caller);
    return false;
  }
  return true;
}

void LoadDeviceFunctions(VkDevice device) {
  VulkanDeviceFunctions& fns = gVulkanDispatch.device;
  // vkCreateImage doubles as the marker that this device is already loaded, so repeat calls cost
  // nothing.
  if (device == fns.device && fns.vkCreateImage != nullptr) return;
  if (gVulkanDispatch.vkGetDeviceProcAddr == nullptr) {
    spdlog::error("Tavrel: vkGetDeviceProcAddr not available");
    return;
  }
  // The table is cleared before resolving, so no pointer from a previous device survives alongside
  // the new device handle.
  fns = VulkanDeviceFunctions{};
  fns.device = device;
  // The first six functions serve image creation; the rest serve the snapshot copy checked by
  // HasCopyFunctions.
  ResolveDevice(device, "vkCreateImage", &fns.vkCreateImage);
  ResolveDevice(device, "vkDestroyImage", &fns.vkDestroyImage);
  ResolveDevice(device, "vkGetImageMemoryRequirements", &fns.vkGetImageMemoryRequirements);
  ResolveDevice(device, "vkAllocateMemory", &fns.vkAllocateMemory);
  ResolveDevice(device, "vkFreeMemory", &fns.vkFreeMemory);
  ResolveDevice(device, "vkBindImageMemory", &fns.vkBindImageMemory);
  ResolveDevice(device, "vkGetDeviceQueue", &fns.vkGetDeviceQueue);
  ResolveDevice(device, "vkCreateBuffer", &fns.vkCreateBuffer);
  ResolveDevice(device, "vkDestroyBuffer", &fns.vkDestroyBuffer);
  ResolveDevice(device, "vkGetBufferMemoryRequirements", &fns.vkGetBufferMemoryRequirements);
  ResolveDevice(device, "vkBindBufferMemory", &fns.vkBindBufferMemory);
  ResolveDevice(device, "vkMapMemory", &fns.vkMapMemory);
  ResolveDevice(device, "vkUnmapMemory", &fns.vkUnmapMemory);
  ResolveDevice(device, "vkInvalidateMappedMemoryRanges", &fns.vkInvalidateMappedMemoryRanges);
  ResolveDevice(device, "vkCreateCommandPool", &fns.vkCreateCommandPool);
  ResolveDevice(device, "vkDestroyCommandPool", &fns.vkDestroyCommandPool);
  ResolveDevice(device, "vkAllocateCommandBuffers", &fns.vkAllocateCommandBuffers);
  ResolveDevice(device, "vkBeginCommandBuffer", &fns.vkBeginCommandBuffer);
  ResolveDevice(device, "vkEndCommandBuffer", &fns.vkEndCommandBuffer);
  ResolveDevice(device, "vkResetCommandBuffer", &fns.vkResetCommandBuffer);
  ResolveDevice(device, "vkCmdPipelineBarrier", &fns.vkCmdPipelineBarrier);
  ResolveDevice(device, "vkCmdCopyImageToBuffer", &fns.vkCmdCopyImageToBuffer);
  ResolveDevice(device, "vkQueueSubmit", &fns.vkQueueSubmit);
  ResolveDevice(device, "vkCreateFence", &fns.vkCreateFence);
  ResolveDevice(device, "vkDestroyFence", &fns.vkDestroyFence);
  ResolveDevice(device, "vkWaitForFences", &fns.vkWaitForFences);
  // The message is logged even when some functions came back null; HasImageFunctions and
  // HasCopyFunctions are what show it.
  ResolveDevice(device, "vkResetFences", &fns.vkResetFences);
  // Linux has no Vulkan-to-Metal export; released images are copied instead.
  spdlog::info("Tavrel: Loaded Vulkan device functions (exportMetalObjects={})", "no");
}

}  // namespace tavrel
