// One XrSwapchain: the application's images (Metal or Vulkan), the
// acquire -> wait -> release order, and the staging pool that keeps the last
// released picture readable while the application renders the next one.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <qv/gpu/object.h>
#include <qv/gpu/shared_event.h>
#include <qv/gpu/texture.h>

#include "entry/runtime_object.h"
#include "graphics/graphics_context.h"
#include "swapchain/frame_image_source.h"
#include "swapchain/snapshot_mode.h"
#include "swapchain/staging_lease.h"

namespace tavrel {

class VulkanSwapchainImages;
class VulkanSnapshotCopier;

inline constexpr uint32_t kMetalStagingImageCount = 4;

class Swapchain : public RuntimeObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Swapchain;
  enum class ImageState : uint8_t { Free = 0, Acquired = 1, Waited = 2 };

  struct StagingSlot {
    qv::gpu::Ref<qv::gpu::Texture> texture;
    std::shared_ptr<SwapchainStagingSlotState> state;
  };

  // Builds the images; on failure returns null with the result code.
  static std::unique_ptr<Swapchain> Create(const GraphicsContext& context, const XrSwapchainCreateInfo* info,
                                           SnapshotMode mode, XrResult* result);
  ~Swapchain() override;

  XrSwapchain XrHandle() const;
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  int64_t Format() const { return format_; }
  uint32_t ArraySize() const { return array_size_; }
  uint32_t ImageCount() const { return image_count_; }
  bool HasStaging() const { return !staging_slots_.empty(); }
  SnapshotMode SnapshotAtMode() const { return snapshot_mode_; }

  XrResult EnumerateImages(uint32_t capacity, uint32_t* count, XrSwapchainImageBaseHeader* images) const;
  XrResult AcquireImage(const XrSwapchainImageAcquireInfo* info, uint32_t* index);
  XrResult WaitImage(const XrSwapchainImageWaitInfo* info);
  XrResult ReleaseImage(const XrSwapchainImageReleaseInfo* info);

  // For xrEndFrame.
  bool HasReleasedImage() const;
  void MarkReferencedByProjection();
  // A quad, cylinder or further projection layer shows this swapchain: its
  // releases are copied for a second after now_ns (steady clock).
  void MarkReferencedByLayer(int64_t now_ns);
  void FlushPendingSnapshot();
  FrameImageSource GetLastReleasedFrameImageSource(uint32_t array_index) const;

  // Slots currently leased (by the current snapshot or by held frames).
  uint32_t LeasedSlotCount() const;

 private:
  Swapchain(const GraphicsContext& context, const XrSwapchainCreateInfo* info, SnapshotMode mode);
  bool InitMetal();
  void InitMetalStaging();
  // The Vulkan path (vulkan_swapchain.cpp): images on the application's
  // device, snapshots copied into host-readable memory.
  XrResult InitVulkan(XrSwapchainUsageFlags usage);
  void InitVulkanStaging(const VkPhysicalDeviceMemoryProperties& memory_properties);
  XrResult EnumerateVulkanImages(XrSwapchainImageBaseHeader* images) const;
  bool PrepareVulkanImagesLocked();
  bool CommitVulkanSnapshotCopyLocked(uint32_t image_index, uint32_t slot, uint64_t serial);
  void DropVulkanPendingCopyLocked();
  bool IsVulkan() const { return context_.api == GraphicsApi::Vulkan; }
  bool CanStageLocked() const;
  bool SlotAvailableLocked(uint32_t slot) const;
  void CommitPendingBlitLocked();
  void CommitSnapshotBlitLocked(qv::gpu::Texture* source, qv::gpu::Texture* destination, uint64_t serial);
  void StageReleasedImageLocked(uint32_t index);

  GraphicsContext context_;
  SnapshotMode snapshot_mode_;
  uint32_t width_;
  uint32_t height_;
  int64_t format_;
  uint32_t array_size_;
  uint32_t image_count_;
  qv::gpu::TextureDescriptor descriptor_;

  mutable std::mutex mutex_;
  std::vector<qv::gpu::Ref<qv::gpu::Texture>> textures_;
  std::vector<ImageState> image_states_;
  std::deque<uint32_t> acquired_;
  uint32_t next_acquire_index_ = 0;
  uint32_t last_released_index_ = 0;
  bool has_released_ = false;
  bool static_acquired_ = false;

  std::vector<StagingSlot> staging_slots_;
  qv::gpu::Ref<qv::gpu::SharedEvent> shared_event_;
  uint32_t next_slot_ = 0;
  uint32_t current_slot_ = 0;
  uint64_t current_serial_ = 0;
  bool snapshot_valid_ = false;
  StagingLease current_lease_;
  struct PendingBlit {
    qv::gpu::Texture* source = nullptr;
    qv::gpu::Texture* destination = nullptr;
    uint64_t serial = 0;
    bool pending = false;
    // Vulkan: the released image and the slot it is copied into.
    uint32_t source_index = 0;
    uint32_t slot = 0;
  } pending_blit_;
  bool referenced_by_projection_ = false;
  // When a layer last showed it (steady ns); 0 never.
  int64_t layer_reference_ns_ = 0;
  // The snapshot last handed out and the array slices it was handed out for:
  // a snapshot handed out once may be drawn into by that frame alone.
  mutable uint64_t handed_serial_ = 0;
  mutable uint64_t handed_slices_ = 0;
  uint64_t release_count_ = 0;
  bool blit_logged_ = false;

  // Vulkan only; the copier is destroyed before the images it reads.
  std::unique_ptr<VulkanSwapchainImages> vulkan_images_;
  std::unique_ptr<VulkanSnapshotCopier> vulkan_copier_;
};

// Blits committed since the last call (for the once-a-second diagnostics).
uint64_t KestExchangeBlitCommitCount();
// Counts one snapshot copy committed on another path (Vulkan).
void KestCountBlitCommit();

}  // namespace tavrel
