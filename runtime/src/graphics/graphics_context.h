// The graphics binding a session keeps and hands to its swapchains and to
// the streaming bridge.
#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>

#include <qv/gpu/command_queue.h>
#include <qv/gpu/device.h>
#include <qv/gpu/object.h>

namespace tavrel {

enum class GraphicsApi : int { Metal = 0, Vulkan = 1 };

struct VulkanGraphicsContext {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  uint32_t queue_family_index = 0;
  uint32_t queue_index = 0;
};

struct GraphicsContext {
  GraphicsApi api = GraphicsApi::Metal;
  // The process's default device; it lives for the process.
  qv::gpu::Device* metal_device = nullptr;
  // The application's queue, retained so that an application destroying its
  // queue before the session cannot leave the runtime's copies dangling.
  qv::gpu::Ref<qv::gpu::CommandQueue> metal_command_queue;
  VulkanGraphicsContext vulkan;
};

}  // namespace tavrel
