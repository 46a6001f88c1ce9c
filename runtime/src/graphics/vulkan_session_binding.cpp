#include "graphics/vulkan_session_binding.h"

#include <spdlog/spdlog.h>

#include <vector>

#include "graphics/vulkan_api.h"
#include "graphics/vulkan_dispatch.h"

namespace tavrel {
namespace {

bool QueueFamilyExists(VkPhysicalDevice physical_device, uint32_t family) {
  auto list = gVulkanDispatch.vkGetPhysicalDeviceQueueFamilyProperties;
  if (list == nullptr) return true;  // cannot tell; the device creation checked it
  uint32_t count = 0;
  list(physical_device, &count, nullptr);
  return family < count;
}

}  // namespace

XrResult BuildVulkanGraphicsContext(const XrBaseInStructure* binding, qv::gpu::Device* device,
                                    GraphicsContext* context) {
  const auto* vulkan = reinterpret_cast<const XrGraphicsBindingVulkanKHR*>(binding);
  if (!EnsureVulkanInstanceDispatch(vulkan->instance, "xrCreateSession Vulkan binding")) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
  // Every later Vulkan call of the session goes through these handles: a
  // null one would crash inside the driver instead of failing here.
  if (vulkan->physicalDevice == VK_NULL_HANDLE || vulkan->device == VK_NULL_HANDLE ||
      !QueueFamilyExists(vulkan->physicalDevice, vulkan->queueFamilyIndex)) {
    spdlog::error("Tavrel: Vulkan binding names no usable device or queue family");
    return XR_ERROR_GRAPHICS_DEVICE_INVALID;
  }
  *context = GraphicsContext{};
  context->api = GraphicsApi::Vulkan;
  context->metal_device = device;
  context->vulkan.instance = vulkan->instance;
  context->vulkan.physical_device = vulkan->physicalDevice;
  context->vulkan.device = vulkan->device;
  context->vulkan.queue_family_index = vulkan->queueFamilyIndex;
  context->vulkan.queue_index = vulkan->queueIndex;
  return XR_SUCCESS;
}

}  // namespace tavrel
