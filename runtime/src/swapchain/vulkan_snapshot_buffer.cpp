/*
 * Creates a transfer-destination buffer, backs it with the best host-readable memory, binds it at
 * offset 0 and maps the whole allocation once for its life. Every failed step logs and returns
 * null, and dropping the shared_ptr lets the destructor free only the handles already made.
 * InvalidateForHostRead does nothing on coherent memory.
 */
#include "swapchain/vulkan_snapshot_buffer.h"

#include <spdlog/spdlog.h>

#include "swapchain/vulkan_memory_type.h"

namespace tavrel {

std::shared_ptr<VulkanSnapshotBuffer> VulkanSnapshotBuffer::Create(
    const VulkanDeviceFunctions& functions, const VkPhysicalDeviceMemoryProperties& memory_properties,
    VkDeviceSize size) {
  // The object exists before any handle, so an early return cleans up through its destructor.
  std::shared_ptr<VulkanSnapshotBuffer> made(new VulkanSnapshotBuffer(functions));
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult result = functions.vkCreateBuffer(functions.device, &info, nullptr, &made->buffer_);
  if (result != VK_SUCCESS) {
    spdlog::error("Tavrel: vkCreateBuffer failed with {}", static_cast<int>(result));
    return nullptr;
  }
  VkMemoryRequirements requirements{};
  functions.vkGetBufferMemoryRequirements(functions.device, made->buffer_, &requirements);
  std::optional<HostReadableMemoryType> type = FindHostReadableMemoryType(memory_properties,
                                                                          requirements.memoryTypeBits);
  if (!type) {
    spdlog::error("Tavrel: no host-visible Vulkan memory for snapshot copies");
    return nullptr;
  }
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  // The driver's size may exceed the requested size; size_ keeps the requested one.
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = type->index;
  result = functions.vkAllocateMemory(functions.device, &allocate, nullptr, &made->memory_);
  if (result != VK_SUCCESS) {
    spdlog::error("Tavrel: vkAllocateMemory failed with {}", static_cast<int>(result));
    return nullptr;
  }
  made->coherent_ = type->coherent;
  made->size_ = size;
  result = functions.vkBindBufferMemory(functions.device, made->buffer_, made->memory_, 0);
  if (result == VK_SUCCESS) result = functions.vkMapMemory(functions.device, made->memory_, 0, VK_WHOLE_SIZE, 0,
                                                           &made->mapped_);
  if (result != VK_SUCCESS || made->mapped_ == nullptr) {
    spdlog::error("Tavrel: snapshot memory cannot be mapped ({})", static_cast<int>(result));
    return nullptr;
  }
  return made;
}

VulkanSnapshotBuffer::~VulkanSnapshotBuffer() {
  if (mapped_ != nullptr) fns_.vkUnmapMemory(fns_.device, memory_);
  if (buffer_ != VK_NULL_HANDLE) fns_.vkDestroyBuffer(fns_.device, buffer_, nullptr);
  if (memory_ != VK_NULL_HANDLE) fns_.vkFreeMemory(fns_.device, memory_, nullptr);
}

// Covers the whole allocation. The fence watcher calls it after a copy's fence signals and before
// the serial is published, so readers see the copied bytes.
void VulkanSnapshotBuffer::InvalidateForHostRead() const {
  if (coherent_) return;
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  range.memory = memory_;
  range.offset = 0;
  range.size = VK_WHOLE_SIZE;
  fns_.vkInvalidateMappedMemoryRanges(fns_.device, 1, &range);
}

}  // namespace tavrel
