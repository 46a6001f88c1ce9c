// Copies released Vulkan swapchain images into host-readable memory on the
// application's queue. Each slot is one snapshot: a buffer wrapped, without
// copying, as a GPU stand-in texture, a command buffer and a fence. The
// fence's completion signals the swapchain's shared event with the copy's
// serial, so a reader waits for a finished picture exactly as on Metal.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <qv/gpu/device.h>
#include <qv/gpu/object.h>
#include <qv/gpu/shared_event.h>
#include <qv/gpu/texture.h>

#include "graphics/graphics_context.h"
#include "graphics/vulkan_dispatch.h"
#include "swapchain/vulkan_fence_watcher.h"
#include "swapchain/vulkan_snapshot_buffer.h"
#include "swapchain/vulkan_swapchain_images.h"

namespace tavrel {

class VulkanSnapshotCopier {
 public:
  // Null, after logging, when the queue, pool, buffers or fences cannot be
  // made. The images must outlive the copier.
  static std::unique_ptr<VulkanSnapshotCopier> Create(const VulkanDeviceFunctions& functions,
                                                      const VkPhysicalDeviceMemoryProperties& memory_properties,
                                                      const VulkanGraphicsContext& context,
                                                      const VulkanSwapchainImages& images, qv::gpu::Device* device,
                                                      qv::gpu::SharedEvent* event, uint32_t slot_count);
  // Waits for copies in flight, then frees the command buffers and fences.
  // The snapshot memory lives on while a texture over it is held.
  ~VulkanSnapshotCopier();
  VulkanSnapshotCopier(const VulkanSnapshotCopier&) = delete;
  VulkanSnapshotCopier& operator=(const VulkanSnapshotCopier&) = delete;

  uint32_t SlotCount() const { return static_cast<uint32_t>(slots_.size()); }
  qv::gpu::Texture* SlotTexture(uint32_t slot) const { return slots_[slot]->texture.get(); }
  // A copy into the slot was submitted and has not completed yet.
  bool SlotBusy(uint32_t slot) const { return slots_[slot]->busy.load(std::memory_order_acquire); }

  // Brings every image from its initial layout into the layout the
  // application renders in, the first time only. Runs on the application's
  // queue, so the caller must be inside a call that may use it.
  bool PrepareImagesOnce();
  // Submits the copy of image (all slices) into slot; serial is signalled
  // when it completes. False when nothing was submitted.
  bool Copy(uint32_t image_index, uint32_t slot, uint64_t serial);

 private:
  struct Slot {
    std::shared_ptr<VulkanSnapshotBuffer> buffer;
    qv::gpu::Ref<qv::gpu::Texture> texture;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::atomic<bool> busy{false};
  };
  VulkanSnapshotCopier(const VulkanDeviceFunctions& functions, const VulkanSwapchainImages& images,
                       qv::gpu::SharedEvent* event);
  bool MakeSlot(const VkPhysicalDeviceMemoryProperties& memory_properties, qv::gpu::Device* device);
  bool RecordCopy(VkCommandBuffer commands, VkImage image, VkBuffer buffer) const;
  void WaitForCopiesInFlight();

  VulkanDeviceFunctions fns_;
  const VulkanSwapchainImages& images_;
  qv::gpu::Ref<qv::gpu::SharedEvent> event_;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::vector<std::unique_ptr<Slot>> slots_;
  bool images_prepared_ = false;
  std::unique_ptr<VulkanFenceWatcher> watcher_;
};

}  // namespace tavrel
