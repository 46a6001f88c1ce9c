/*
 * Copies released swapchain images into per-slot host-visible buffers, each wrapped without
 * copying as a qv::gpu texture. Create gets the application's queue and a resettable pool, builds
 * slot_count slots, then starts the fence watcher. PrepareImagesOnce moves the images out of the
 * undefined layout before any copy. Copy records and submits a copy with the slot's fence, and the
 * watcher then invalidates the memory, clears busy and signals the shared event with the serial.
 * Destruction waits for copies in flight before freeing fences and the pool.
 */
#include "swapchain/vulkan_snapshot_copier.h"

#include <spdlog/spdlog.h>

namespace tavrel {
namespace {

// Bounds both the one-time layout preparation wait and the wait for copies in flight at
// destruction.
constexpr uint64_t kPrepareTimeoutNs = 5'000'000'000;

// Covers mip level 0 and all array layers of the given aspects.
VkImageMemoryBarrier ImageBarrier(VkImage image, VkImageAspectFlags aspects, uint32_t layers, VkImageLayout from,
                                  VkImageLayout to, VkAccessFlags src_access, VkAccessFlags dst_access) {
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = src_access;
  barrier.dstAccessMask = dst_access;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  // The application's queue owns the images; the copy runs on that queue.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {aspects, 0, 1, 0, layers};
  return barrier;
}

// Access for the layout the application renders in; the destination of barriers that hand images
// back.
VkAccessFlags AttachmentAccess(const VulkanImageFormat& format) {
  return format.depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                      : VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
}

}  // namespace

VulkanSnapshotCopier::VulkanSnapshotCopier(const VulkanDeviceFunctions& functions,
                                           const VulkanSwapchainImages& images, qv::gpu::SharedEvent* event)
    : fns_(functions), images_(images), event_(qv::gpu::Ref<qv::gpu::SharedEvent>::Share(event)) {}

std::unique_ptr<VulkanSnapshotCopier> VulkanSnapshotCopier::Create(
    const VulkanDeviceFunctions& functions, const VkPhysicalDeviceMemoryProperties& memory_properties,
    const VulkanGraphicsContext& context, const VulkanSwapchainImages& images, qv::gpu::Device* device,
    qv::gpu::SharedEvent* event, uint32_t slot_count) {
  // Returns null at once when the copy functions, device or event are missing.
  if (!functions.HasCopyFunctions() || device == nullptr || event == nullptr) return nullptr;
  std::unique_ptr<VulkanSnapshotCopier> copier(new VulkanSnapshotCopier(functions, images, event));
  functions.vkGetDeviceQueue(functions.device, context.queue_family_index, context.queue_index, &copier->queue_);
  if (copier->queue_ == VK_NULL_HANDLE) return nullptr;
  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets RecordCopy reset a slot's command buffer before re-recording it for each copy.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = context.queue_family_index;
  if (VkResult result = functions.vkCreateCommandPool(functions.device, &pool_info, nullptr, &copier->pool_);
      result != VK_SUCCESS) {
    spdlog::error("Tavrel: vkCreateCommandPool failed with {}", static_cast<int>(result));
    return nullptr;
  }
  // If a slot fails, the partly built copier is destroyed. No slot is busy and watcher_ is still
  // null, so the destructor only frees the fences and pool made so far.
  for (uint32_t i = 0; i < slot_count; ++i) {
    if (!copier->MakeSlot(memory_properties, device)) return nullptr;
  }
  // Started last, so a failed Create never starts a thread.
  copier->watcher_ = std::make_unique<VulkanFenceWatcher>(functions);
  return copier;
}

bool VulkanSnapshotCopier::MakeSlot(const VkPhysicalDeviceMemoryProperties& memory_properties,
                                    qv::gpu::Device* device) {
  const VulkanImageSpec& shape = images_.Shape();
  const VulkanImageFormat& format = images_.Format();
  auto slot = std::make_unique<Slot>();
  // Example: a colour image 1920 wide has 7680-byte rows, and 1080 rows over 2 slices give 7680 *
  // 1080 * 2 = 16,588,800 bytes, slice after slice.
  const size_t row_bytes = static_cast<size_t>(shape.width) * format.snapshot_texel_bytes;
  const VkDeviceSize size = static_cast<VkDeviceSize>(row_bytes) * shape.height * shape.array_size;
  slot->buffer = VulkanSnapshotBuffer::Create(fns_, memory_properties, size);
  if (!slot->buffer) return false;
  qv::gpu::TextureDescriptor descriptor;
  // One slice gives a plain 2D texture; more slices give a 2D array over the same packed memory.
  descriptor.type = shape.array_size > 1 ? qv::gpu::TextureType::Type2DArray : qv::gpu::TextureType::Type2D;
  descriptor.format = format.snapshot_format;
  descriptor.width = shape.width;
  descriptor.height = shape.height;
  descriptor.array_length = shape.array_size;
  descriptor.usage = qv::gpu::kTextureUsageShaderRead;
  // The texture, and every view streaming takes of it, keeps the memory.
  slot->texture = qv::gpu::Ref<qv::gpu::Texture>::Adopt(device->NewTextureWithBytesNoCopy(
      descriptor, slot->buffer->Mapped(), row_bytes, [keep = slot->buffer]() mutable { keep.reset(); }));
  // The deallocator holds a shared_ptr to the buffer, so the mapped memory lives until the texture
  // releases it, even after the copier is gone.
  if (!slot->texture) return false;
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = pool_;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  if (fns_.vkAllocateCommandBuffers(fns_.device, &allocate, &slot->commands) != VK_SUCCESS) return false;
  VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  if (fns_.vkCreateFence(fns_.device, &fence_info, nullptr, &slot->fence) != VK_SUCCESS) {
    slot->fence = VK_NULL_HANDLE;
    return false;
  }
  slots_.push_back(std::move(slot));
  return true;
}

VulkanSnapshotCopier::~VulkanSnapshotCopier() {
  // Waits for the fences first. Resetting the watcher then runs any completion still queued,
  // before the fences it waited on are destroyed.
  WaitForCopiesInFlight();
  watcher_.reset();
  for (const auto& slot : slots_) {
    if (slot->fence != VK_NULL_HANDLE) fns_.vkDestroyFence(fns_.device, slot->fence, nullptr);
  }
  // Destroying the pool frees its command buffers.
  if (pool_ != VK_NULL_HANDLE) fns_.vkDestroyCommandPool(fns_.device, pool_, nullptr);
}

// Waits once for the fences of all busy slots together, bounded by kPrepareTimeoutNs.
void VulkanSnapshotCopier::WaitForCopiesInFlight() {
  std::vector<VkFence> fences;
  for (const auto& slot : slots_) {
    if (slot->busy.load()) fences.push_back(slot->fence);
  }
  if (!fences.empty()) {
    fns_.vkWaitForFences(fns_.device, static_cast<uint32_t>(fences.size()), fences.data(), VK_TRUE,
                         kPrepareTimeoutNs);
  }
}

bool VulkanSnapshotCopier::PrepareImagesOnce() {
  // A failed attempt leaves images_prepared_ false, so the next call tries again.
  if (images_prepared_) return true;
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = pool_;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  if (fns_.vkAllocateCommandBuffers(fns_.device, &allocate, &commands) != VK_SUCCESS) return false;
  const VulkanImageFormat& format = images_.Format();
  std::vector<VkImageMemoryBarrier> barriers;
  // Each image moves from UNDEFINED, whose contents may be discarded, to the attachment layout,
  // all in one barrier batch.
  for (uint32_t i = 0; i < images_.Count(); ++i) {
    barriers.push_back(ImageBarrier(images_.Image(i), format.image_aspects, images_.Shape().array_size,
                                    VK_IMAGE_LAYOUT_UNDEFINED, format.attachment_layout, 0,
                                    AttachmentAccess(format)));
  }
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  VkFence fence = VK_NULL_HANDLE;
  VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  bool ok = fns_.vkBeginCommandBuffer(commands, &begin) == VK_SUCCESS;
  if (ok) {
    // TOP_OF_PIPE as the source waits on nothing earlier; ALL_COMMANDS as the destination makes
    // later work on the queue see the new layout.
    fns_.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                              nullptr, 0, nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
    ok = fns_.vkEndCommandBuffer(commands) == VK_SUCCESS &&
         fns_.vkCreateFence(fns_.device, &fence_info, nullptr, &fence) == VK_SUCCESS;
  }
  if (ok) {
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // Blocks the caller for up to 5 s; the && skips the wait when the submit fails.
    ok = fns_.vkQueueSubmit(queue_, 1, &submit, fence) == VK_SUCCESS &&
         fns_.vkWaitForFences(fns_.device, 1, &fence, VK_TRUE, kPrepareTimeoutNs) == VK_SUCCESS;
  }
  if (fence != VK_NULL_HANDLE) fns_.vkDestroyFence(fns_.device, fence, nullptr);
  // Left allocated when the wait failed: the queue may still use it; the
  // pool frees it with the copier.
  if (!ok) {
    spdlog::error("Tavrel: Vulkan swapchain images could not be brought into their attachment layout");
    return false;
  }
  images_prepared_ = true;
  return true;
}

bool VulkanSnapshotCopier::RecordCopy(VkCommandBuffer commands, VkImage image, VkBuffer buffer) const {
  const VulkanImageFormat& format = images_.Format();
  const VulkanImageSpec& shape = images_.Shape();
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  // Needs the pool's reset flag, since each slot's command buffer is recorded again for every
  // copy.
  if (fns_.vkResetCommandBuffer(commands, 0) != VK_SUCCESS) return false;
  if (fns_.vkBeginCommandBuffer(commands, &begin) != VK_SUCCESS) return false;
  // The application hands the image back in its attachment layout after
  // submitting its rendering to this queue; any of its writes must land
  // before the copy reads.
  VkImageMemoryBarrier to_source =
      ImageBarrier(image, format.image_aspects, shape.array_size, format.attachment_layout,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
  // ALL_COMMANDS as the source stage orders the copy after everything the application submitted
  // earlier, not only its attachment writes.
  fns_.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                            nullptr, 0, nullptr, 1, &to_source);
  VkBufferImageCopy region{};
  region.bufferOffset = 0;
  region.bufferRowLength = 0;  // tightly packed, slice after slice
  region.bufferImageHeight = 0;
  // All layers go in one region. With zero row length and image height, the buffer holds layer 0,
  // then layer 1, each width * height texels, matching the texture MakeSlot built.
  region.imageSubresource = {format.copy_aspect, 0, 0, shape.array_size};
  region.imageOffset = {0, 0, 0};
  region.imageExtent = {shape.width, shape.height, 1};
  fns_.vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
  // Back to the layout the application expects at its next acquire.
  VkImageMemoryBarrier to_attachment =
      ImageBarrier(image, format.image_aspects, shape.array_size, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   format.attachment_layout, 0, AttachmentAccess(format));
  fns_.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                            nullptr, 0, nullptr, 1, &to_attachment);
  // Makes the transfer writes available to the host once the fence signals; the watcher's
  // invalidation completes this on non-coherent memory.
  VkBufferMemoryBarrier to_host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.buffer = buffer;
  to_host.offset = 0;
  to_host.size = VK_WHOLE_SIZE;
  fns_.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                            &to_host, 0, nullptr);
  return fns_.vkEndCommandBuffer(commands) == VK_SUCCESS;
}

bool VulkanSnapshotCopier::Copy(uint32_t image_index, uint32_t slot_index, uint64_t serial) {
  if (image_index >= images_.Count() || slot_index >= slots_.size()) return false;
  Slot& slot = *slots_[slot_index];
  // The watcher is done with a slot that is not busy: its fence and command
  // buffer may be reused.
  if (slot.busy.load(std::memory_order_acquire)) return false;
  if (!RecordCopy(slot.commands, images_.Image(image_index), slot.buffer->Buffer())) return false;
  // Reset only after recording succeeded, so the submit can signal the fence again.
  if (fns_.vkResetFences(fns_.device, 1, &slot.fence) != VK_SUCCESS) return false;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &slot.commands;
  if (VkResult result = fns_.vkQueueSubmit(queue_, 1, &submit, slot.fence); result != VK_SUCCESS) {
    spdlog::error("Tavrel: vkQueueSubmit of a snapshot copy failed with {}", static_cast<int>(result));
    return false;
  }
  // Set before Watch, so the watcher cannot clear it first, and a later Copy into this slot is
  // refused until the copy completes.
  slot.busy.store(true, std::memory_order_release);
  // Runs on the watcher thread: invalidate, then clear busy, then signal serial, so a reader woken
  // by the event reads finished memory. It captures this and the slot by reference, so the
  // destructor drains the watcher before slots_ goes.
  watcher_->Watch(slot.fence, [this, &slot, serial] {
    slot.buffer->InvalidateForHostRead();
    slot.busy.store(false, std::memory_order_release);
    event_->SetSignaledValue(serial);
  });
  return true;
}

}  // namespace tavrel
