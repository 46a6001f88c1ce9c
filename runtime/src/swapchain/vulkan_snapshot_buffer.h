// Host-readable memory that a snapshot copy lands in, mapped for its life.
// Shared: the GPU stand-in texture over it keeps it alive, so a picture the
// streaming bridge still holds outlives the swapchain that made it.
#pragma once

#include <cstddef>
#include <memory>

#include "graphics/vulkan_dispatch.h"

namespace tavrel {

class VulkanSnapshotBuffer {
 public:
  // Null, after logging, when the buffer, memory or mapping cannot be made.
  static std::shared_ptr<VulkanSnapshotBuffer> Create(const VulkanDeviceFunctions& functions,
                                                      const VkPhysicalDeviceMemoryProperties& memory_properties,
                                                      VkDeviceSize size);
  ~VulkanSnapshotBuffer();
  VulkanSnapshotBuffer(const VulkanSnapshotBuffer&) = delete;
  VulkanSnapshotBuffer& operator=(const VulkanSnapshotBuffer&) = delete;

  VkBuffer Buffer() const { return buffer_; }
  void* Mapped() const { return mapped_; }
  VkDeviceSize Size() const { return size_; }
  // Makes the device's writes visible to the CPU on non-coherent memory.
  void InvalidateForHostRead() const;

 private:
  explicit VulkanSnapshotBuffer(const VulkanDeviceFunctions& functions) : fns_(functions) {}

  VulkanDeviceFunctions fns_;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  void* mapped_ = nullptr;
  VkDeviceSize size_ = 0;
  bool coherent_ = true;
};

}  // namespace tavrel
