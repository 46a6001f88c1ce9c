// The Vulkan path of Swapchain. Images live on the application's device.
// Linux has no Vulkan-to-Metal export, so a released image that streaming
// reads is copied on the application's queue into host-readable memory that
// a GPU stand-in texture wraps; the copy's fence signals the shared event.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "graphics/vulkan_dispatch.h"
#include "swapchain/swapchain.h"
#include "swapchain/vulkan_snapshot_copier.h"
#include "swapchain/vulkan_swapchain_images.h"

namespace tavrel {

// Accepts widths and heights from 1 to 16384 and at most 64 layers. Every failure here returns
// before RegisterHandle, so a refused swapchain never gets a registered handle.
XrResult Swapchain::InitVulkan(XrSwapchainUsageFlags usage) {
  if (width_ == 0 || height_ == 0 || width_ > 16384 || height_ > 16384 || array_size_ > 64) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  // The table read back from gVulkanDispatch.device must name context_.vulkan.device and carry the
  // image functions. A table that belongs to another device is refused rather than used.
  LoadDeviceFunctions(context_.vulkan.device);
  const VulkanDeviceFunctions functions = gVulkanDispatch.device;
  if (functions.device != context_.vulkan.device || !functions.HasImageFunctions()) {
    spdlog::error("Tavrel: Vulkan device functions unavailable; swapchain not created");
    return XR_ERROR_RUNTIME_FAILURE;
  }
  VkPhysicalDeviceMemoryProperties memory_properties{};
  // The memory query is optional. Without it the images are still created, on memory type 0, and
  // the staging step below is skipped. That leaves staging_slots_ empty and triggers the warning.
  const bool have_properties = gVulkanDispatch.vkGetPhysicalDeviceMemoryProperties != nullptr;
  if (have_properties) {
    gVulkanDispatch.vkGetPhysicalDeviceMemoryProperties(context_.vulkan.physical_device, &memory_properties);
  }
  VulkanImageSpec shape{format_, width_, height_, array_size_, image_count_, usage};
  vulkan_images_ = VulkanSwapchainImages::Create(functions, have_properties ? &memory_properties : nullptr, shape);
  if (!vulkan_images_) return XR_ERROR_RUNTIME_FAILURE;
  // Each image starts Free, and the state list is sized only after every image exists.
  image_states_.assign(image_count_, ImageState::Free);
  if (have_properties) InitVulkanStaging(memory_properties);
  if (staging_slots_.empty()) {
    spdlog::warn("Tavrel: Vulkan swapchain snapshot copies unavailable; streaming gets no picture from it");
  }
  RegisterHandle();
  spdlog::info("Tavrel: Vulkan swapchain created {}x{} format={} arraySize={} images={}", width_, height_, format_,
               array_size_, image_count_);
  return XR_SUCCESS;
}

void Swapchain::InitVulkanStaging(const VkPhysicalDeviceMemoryProperties& memory_properties) {
  // Staging needs a Metal device, a shared event and a copier. When any of them is missing the
  // method returns with staging_slots_ empty, and a failed copier also resets shared_event_, so
  // CanStageLocked reads the swapchain as unable to stage.
  if (context_.metal_device == nullptr) return;
  shared_event_ = qv::gpu::Ref<qv::gpu::SharedEvent>::Adopt(context_.metal_device->NewSharedEvent());
  if (!shared_event_) return;
  vulkan_copier_ = VulkanSnapshotCopier::Create(gVulkanDispatch.device, memory_properties, context_.vulkan,
                                                *vulkan_images_, context_.metal_device, shared_event_.get(),
                                                kMetalStagingImageCount);
  if (!vulkan_copier_) {
    shared_event_.reset();
    return;
  }
  // Slot i wraps the copier's texture i, so one index addresses both staging_slots_ and the
  // copier, which SlotAvailableLocked relies on. The count comes from the copier's SlotCount.
  for (uint32_t i = 0; i < vulkan_copier_->SlotCount(); ++i) {
    StagingSlot slot;
    slot.texture = qv::gpu::Ref<qv::gpu::Texture>::Share(vulkan_copier_->SlotTexture(i));
    slot.texture->SetLabel(fmt::format("vulkan snapshot {}", i));
    slot.state = std::make_shared<SwapchainStagingSlotState>();
    staging_slots_.push_back(std::move(slot));
  }
  spdlog::info("Tavrel: Vulkan swapchain snapshot copies enabled slots={}", vulkan_copier_->SlotCount());
}

// The caller's array must hold at least image_count_ entries. Each entry must carry the Vulkan
// image type; the first bad entry fails validation, and the entries before it are already filled.
XrResult Swapchain::EnumerateVulkanImages(XrSwapchainImageBaseHeader* images) const {
  auto* vulkan = reinterpret_cast<XrSwapchainImageVulkanKHR*>(images);
  for (uint32_t i = 0; i < image_count_; ++i) {
    if (vulkan[i].type != XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR) return XR_ERROR_VALIDATION_FAILURE;
    vulkan[i].image = vulkan_images_->Image(i);
  }
  return XR_SUCCESS;
}

bool Swapchain::PrepareVulkanImagesLocked() {
  // Without the copier there is no command pool: the application then gets
  // images in their initial layout, which it may transition itself.
  return !vulkan_copier_ || vulkan_copier_->PrepareImagesOnce();
}

// The commit counter and the one-time log run only for a copy the copier accepted. blit_logged_
// keeps that log to once per swapchain object.
bool Swapchain::CommitVulkanSnapshotCopyLocked(uint32_t image_index, uint32_t slot, uint64_t serial) {
  if (!vulkan_copier_ || !vulkan_copier_->Copy(image_index, slot, serial)) return false;
  KestCountBlitCommit();
  if (!blit_logged_) {
    blit_logged_ = true;
    spdlog::info("[ServerBuild] kest-fps-diag: snapshot-blit source swapchain {} {}x{} fmt={} images={} (each such "
                 "swapchain blits once per ReleaseImage)",
                 Handle(), width_, height_, format_, image_count_);
  }
  return true;
}

void Swapchain::DropVulkanPendingCopyLocked() {
  if (!pending_blit_.pending) return;
  // Nothing will copy into the slot any more: release whoever waits for it.
  if (shared_event_) shared_event_->SetSignaledValue(pending_blit_.serial);
  // Cleared so that a second call returns at the first check instead of signalling again.
  pending_blit_ = {};
}

// The Vulkan path needs the copier. Other paths need more than one image and a Metal command
// queue, so for example a non-Vulkan swapchain with image_count_ 1 never stages.
bool Swapchain::CanStageLocked() const {
  if (staging_slots_.empty() || !shared_event_) return false;
  if (IsVulkan()) return vulkan_copier_ != nullptr;
  return image_count_ > 1 && context_.metal_command_queue;
}

// slot must be below staging_slots_.size(); on the Vulkan path these slots are filled only in
// InitVulkanStaging, once the copier exists. A nonzero lease means a reader still holds the slot,
// and a Vulkan slot must also not be reported busy by the copier.
bool Swapchain::SlotAvailableLocked(uint32_t slot) const {
  if (staging_slots_[slot].state->leased.load(std::memory_order_acquire) != 0) return false;
  return !IsVulkan() || !vulkan_copier_->SlotBusy(slot);
}

}  // namespace tavrel
