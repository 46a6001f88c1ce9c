/*
 * Implements an OpenXR swapchain over Metal or Vulkan images, moving each image through Free,
 * Acquired and Waited states and keeping a FIFO of acquired indices. When a non-static image shown
 * by a projection layer or a recent layer is released, it is copied into a staging slot under a
 * new global serial. The copy runs either at once or later, at the next acquire, release, flush or
 * destruction. GetLastReleasedFrameImageSource hands the latest copy to streaming along with the
 * slot's lease and, on Metal, the shared event the serial is signalled on. All per-swapchain state
 * is guarded by mutex_.
 */
#include "swapchain/swapchain.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>

#include <qv/gpu/blit_command_encoder.h>
#include <qv/gpu/command_buffer.h>
#include <qv/gpu/host_time.h>

#include "config/diag_log.h"
#include "entry/runtime.h"
#include "config/config.h"
#include "config/frame_diag_writer.h"
#include "swapchain/snapshot_copy_timing.h"
#include "swapchain/swapchain_formats.h"
#include "swapchain/vulkan_snapshot_copier.h"
#include "swapchain/vulkan_swapchain_images.h"
#include "quorvane/tunables.h"

namespace tavrel {
namespace {

// Shared by every swapchain, so each snapshot gets a distinct, rising event value starting at 1,
// and 0 keeps its meaning of ready.
std::atomic<uint64_t> g_snapshot_serial{0};
// Counts Metal copy commits since the last KestExchangeBlitCommitCount, which reads the count and
// zeroes it.
std::atomic<uint64_t> g_blit_commits{0};
// Together with the release counter below, caps the pairing logs at the first 40 acquires and 40
// releases across all swapchains.
std::atomic<uint64_t> g_acquire_logs{0};
std::atomic<uint64_t> g_release_logs{0};
// Makes the deferred-commit notice appear once per process.
std::atomic<bool> g_deferred_logged{false};

constexpr uint32_t kUsageShaderReadRenderTarget = qv::gpu::kTextureUsageShaderRead | qv::gpu::kTextureUsageRenderTarget;

// Vulkan contexts check the Vulkan list; every other API checks the Metal list.
bool IsListedFormat(GraphicsApi api, int64_t format) {
  const auto& list = api == GraphicsApi::Vulkan ? kVulkanFormats : kMetalFormats;
  return std::find(list.begin(), list.end(), format) != list.end();
}

}  // namespace

uint64_t KestExchangeBlitCommitCount() { return g_blit_commits.exchange(0); }
void KestCountBlitCommit() { g_blit_commits.fetch_add(1); }

std::unique_ptr<Swapchain> Swapchain::Create(const GraphicsContext& context, const XrSwapchainCreateInfo* info,
                                             SnapshotMode mode, XrResult* result) {
  // The format is checked before construction, so an unlisted format creates no object.
  if (!IsListedFormat(context.api, info->format)) {
    *result = XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    return nullptr;
  }
  std::unique_ptr<Swapchain> swapchain(new Swapchain(context, info, mode));
  // Vulkan setup returns its own XrResult, while the Metal path maps a false return to a
  // validation failure.
  if (context.api == GraphicsApi::Vulkan) {
    *result = swapchain->InitVulkan(info->usageFlags);
    if (XR_FAILED(*result)) return nullptr;
    return swapchain;
  }
  if (!swapchain->InitMetal()) {
    // No image could be made (zero or oversized extent): the application
    // would otherwise be handed null textures.
    *result = XR_ERROR_VALIDATION_FAILURE;
    return nullptr;
  }
  *result = XR_SUCCESS;
  return swapchain;
}

// An arraySize of 0 becomes 1, and the static-image flag gives one image where otherwise there are
// three.
Swapchain::Swapchain(const GraphicsContext& context, const XrSwapchainCreateInfo* info, SnapshotMode mode)
    : RuntimeObject(kKind),
      context_(context),
      snapshot_mode_(mode),
      width_(info->width),
      height_(info->height),
      format_(info->format),
      array_size_(std::max<uint32_t>(1, info->arraySize)),
      image_count_((info->createFlags & XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT) ? 1 : 3) {
  kest::DiagLog("[Runtime]", fmt::format("kest-D108: swapchain CREATED {} {}x{} fmt={} images={} arraySize={}",
                                         reinterpret_cast<uintptr_t>(this), width_, height_, format_, image_count_,
                                         array_size_));
}

bool Swapchain::InitMetal() {
  if (context_.metal_device == nullptr) return false;
  descriptor_.type = array_size_ > 1 ? qv::gpu::TextureType::Type2DArray : qv::gpu::TextureType::Type2D;
  descriptor_.format = static_cast<qv::gpu::PixelFormat>(format_);
  descriptor_.width = width_;
  descriptor_.height = height_;
  descriptor_.array_length = array_size_;
  descriptor_.usage = kUsageShaderReadRenderTarget;
  // The descriptor is filled before this check because InitMetalStaging reuses it for the slot
  // textures. For example, a width of 0 or an arraySize of 65 fails here.
  if (width_ == 0 || height_ == 0 || width_ > 16384 || height_ > 16384 || array_size_ > 64) return false;
  for (uint32_t i = 0; i < image_count_; ++i) {
    auto texture = qv::gpu::Ref<qv::gpu::Texture>::Adopt(context_.metal_device->NewTexture(descriptor_));
    // A failed texture returns false with the earlier ones kept; Create then discards the whole
    // swapchain.
    if (!texture) return false;
    texture->SetLabel(fmt::format("swapchain image {}", i));
    textures_.push_back(std::move(texture));
  }
  // The states are sized only after every texture exists, one per image.
  image_states_.assign(image_count_, ImageState::Free);
  InitMetalStaging();
  RegisterHandle();
  spdlog::info("Tavrel: Metal swapchain created {}x{} format={} arraySize={} images={}", width_, height_, format_,
               array_size_, image_count_);
  return true;
}

void Swapchain::InitMetalStaging() {
  // A static swapchain, or a context without a queue, gets no slots; reads then use the swapchain
  // image itself.
  if (image_count_ <= 1 || context_.metal_device == nullptr || !context_.metal_command_queue) return;
  shared_event_ = qv::gpu::Ref<qv::gpu::SharedEvent>::Adopt(context_.metal_device->NewSharedEvent());
  if (!shared_event_) {
    spdlog::warn("Tavrel: Metal swapchain staging disabled because MTLSharedEvent creation failed");
    return;
  }
  // Slot textures use the swapchain descriptor, so a copy matches in size, format and slices. A
  // failed slot texture leaves that slot null, and a copy into it only signals its serial.
  for (uint32_t i = 0; i < kMetalStagingImageCount; ++i) {
    StagingSlot slot;
    slot.texture = qv::gpu::Ref<qv::gpu::Texture>::Adopt(context_.metal_device->NewTexture(descriptor_));
    slot.state = std::make_shared<SwapchainStagingSlotState>();
    staging_slots_.push_back(std::move(slot));
  }
  spdlog::info("Tavrel: Metal swapchain staging enabled slots={}", kMetalStagingImageCount);
}

// Under the lock, a deferred copy is committed on Metal or dropped on Vulkan, and the current
// lease is released before the copier and images go.
Swapchain::~Swapchain() {
  UnregisterHandle();
  kest::DiagLog("[Runtime]", fmt::format("kest-D108: swapchain DESTROYING {} {}x{} acquiredInFlight={}",
                                         reinterpret_cast<uintptr_t>(this), width_, height_, acquired_.size()));
  {
    std::lock_guard lock(mutex_);
    if (IsVulkan()) {
      // Destruction may not use the application's queue.
      DropVulkanPendingCopyLocked();
    } else {
      CommitPendingBlitLocked();
    }
    current_lease_.reset();
  }
  // Waits for its copies in flight before the images go.
  vulkan_copier_.reset();
  // The images are released only after the copier, which may still be reading them.
  vulkan_images_.reset();
  if (context_.metal_command_queue) {
    // Copies run in queue order: once an empty buffer completes, none of
    // ours still reads or writes the images.
    auto buffer = qv::gpu::Ref<qv::gpu::CommandBuffer>::Adopt(context_.metal_command_queue->NewCommandBuffer());
    if (buffer) {
      buffer->Commit();
      buffer->WaitUntilCompleted();
    }
  }
}

XrSwapchain Swapchain::XrHandle() const { return Runtime::ToXrHandle<XrSwapchain>(Handle()); }

// Follows the two-call pattern: the count is always written and a capacity of 0 is a size query.
// For example, capacity 2 with 3 images gives XR_ERROR_SIZE_INSUFFICIENT.
XrResult Swapchain::EnumerateImages(uint32_t capacity, uint32_t* count, XrSwapchainImageBaseHeader* images) const {
  if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  *count = image_count_;
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < image_count_) return XR_ERROR_SIZE_INSUFFICIENT;
  if (images == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  if (IsVulkan()) return EnumerateVulkanImages(images);
  auto* metal = reinterpret_cast<XrSwapchainImageMetalKHR*>(images);
  for (uint32_t i = 0; i < image_count_; ++i) {
    if (metal[i].type != XR_TYPE_SWAPCHAIN_IMAGE_METAL_KHR) return XR_ERROR_VALIDATION_FAILURE;
    // Hands out the raw pointer held by textures_; the swapchain keeps ownership.
    metal[i].texture = textures_[i].get();
  }
  return XR_SUCCESS;
}

XrResult Swapchain::AcquireImage(const XrSwapchainImageAcquireInfo* info, uint32_t* index) {
  if (index == nullptr || (info != nullptr && info->type != XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO)) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  std::lock_guard lock(mutex_);
  // A deferred copy is put on the queue before any image can be handed out again, so it precedes
  // the application's next writes.
  CommitPendingBlitLocked();
  // A static swapchain allows one acquire ever; otherwise at most image_count_ images are
  // outstanding.
  if (static_acquired_ || acquired_.size() >= image_count_) return XR_ERROR_CALL_ORDER_INVALID;
  if (IsVulkan() && !PrepareVulkanImagesLocked()) return XR_ERROR_RUNTIME_FAILURE;
  // KEST_SWAPCHAIN_SINGLE is read once per process; a leading '1' pins every acquire to index 0,
  // which fails while that image is not Free.
  static const bool single = [] {
    const char* value = qv::tunables::Text("KEST_SWAPCHAIN_SINGLE");
    return value != nullptr && value[0] == '1';
  }();
  uint32_t chosen = image_count_;
  if (single) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      spdlog::info("[ServerBuild] kest-D11-singleimage: ACTIVE — swapchain {} always acquires index 0 (alias-gap "
                   "probe)",
                   Handle());
    }
    if (image_states_[0] != ImageState::Free) return XR_ERROR_CALL_ORDER_INVALID;
    chosen = 0;
  } else {
    // Searches round robin from next_acquire_index_. For example, with 3 images, a next index of 2
    // and image 2 still Acquired, it tries 2, then takes 0 if Free.
    for (uint32_t step = 0; step < image_count_; ++step) {
      uint32_t candidate = (next_acquire_index_ + step) % image_count_;
      if (image_states_[candidate] == ImageState::Free) {
        chosen = candidate;
        break;
      }
    }
    if (chosen == image_count_) return XR_ERROR_CALL_ORDER_INVALID;
  }
  image_states_[chosen] = ImageState::Acquired;
  acquired_.push_back(chosen);
  next_acquire_index_ = (chosen + 1) % image_count_;
  // After the first acquire of a one-image swapchain, every later acquire fails the check above.
  static_acquired_ = image_count_ == 1;
  *index = chosen;
  if (uint64_t n = g_acquire_logs.fetch_add(1) + 1; n <= 40) {
    spdlog::info("[ServerBuild] kest-D11-pairing: RT-ACQ #{} -> idx {} (outstanding={}) swapchain={}", n, chosen,
                 acquired_.size(), Handle());
  }
  return XR_SUCCESS;
}

XrResult Swapchain::WaitImage(const XrSwapchainImageWaitInfo* info) {
  if (info == nullptr || info->type != XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO) return XR_ERROR_VALIDATION_FAILURE;
  std::lock_guard lock(mutex_);
  // Waiting always applies to the oldest acquired image, in FIFO order.
  if (acquired_.empty() || image_states_[acquired_.front()] != ImageState::Acquired) {
    return XR_ERROR_CALL_ORDER_INVALID;
  }
  image_states_[acquired_.front()] = ImageState::Waited;
  return XR_SUCCESS;
}

XrResult Swapchain::ReleaseImage(const XrSwapchainImageReleaseInfo* info) {
  if (info != nullptr && info->type != XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  std::lock_guard lock(mutex_);
  // Release likewise applies only to the oldest image, and only once it has been waited.
  if (acquired_.empty() || image_states_[acquired_.front()] != ImageState::Waited) {
    return XR_ERROR_CALL_ORDER_INVALID;
  }
  uint32_t index = acquired_.front();
  acquired_.pop_front();
  image_states_[index] = ImageState::Free;
  last_released_index_ = index;
  has_released_ = true;
  if (uint64_t n = g_release_logs.fetch_add(1) + 1; n <= 40) {
    spdlog::info("[ServerBuild] kest-D11-pairing: RT-REL #{} -> idx {} (outstanding={}) swapchain={}", n, index,
                 acquired_.size(), Handle());
  }
  // The old snapshot is dropped first, so the swapchain's hold on its slot ends; readers that
  // still hold their own lease copy keep the slot leased.
  current_lease_.reset();
  snapshot_valid_ = false;
  current_serial_ = 0;
  StageReleasedImageLocked(index);
  return XR_SUCCESS;
}

void Swapchain::StageReleasedImageLocked(uint32_t index) {
  if (!CanStageLocked()) return;
  // A static image is released once: it is copied whether or not a layer shows it yet.
  const bool layer_shown = layer_reference_ns_ != 0 && SteadyNowNs() - layer_reference_ns_ < 1'000'000'000;
  // Releases that no projection and no recent layer show are not copied; the 90th such release is
  // logged once.
  if (!referenced_by_projection_ && !layer_shown && image_count_ > 1) {
    if (++release_count_ == 90) {
      spdlog::info("[ServerBuild] kest-vr14b-quadskip: swapchain {} {}x{} fmt={} releases WITHOUT snapshot-blit (not "
                   "referenced by any streamed projection layer)",
                   Handle(), width_, height_, format_);
    }
    return;
  }
  // Takes the first available slot, searching round robin from next_slot_.
  const uint32_t slot_count = static_cast<uint32_t>(staging_slots_.size());
  uint32_t slot = slot_count;
  for (uint32_t step = 0; step < slot_count; ++step) {
    uint32_t candidate = (next_slot_ + step) % slot_count;
    if (SlotAvailableLocked(candidate)) {
      slot = candidate;
      break;
    }
  }
  // Any earlier deferred copy is committed before pending_blit_ can be overwritten below, even
  // when no slot is free.
  CommitPendingBlitLocked();
  // With no free slot there is no snapshot; ReleaseImage has already cleared snapshot_valid_.
  if (slot == slot_count) {
    spdlog::debug("Tavrel: Metal swapchain staging pool is full; streaming snapshot unavailable");
    return;
  }
  // The slot is leased before its copy is committed, so it cannot be picked again while this
  // snapshot may be read.
  current_lease_ = MakeStagingLease(staging_slots_[slot].state);
  uint64_t serial = g_snapshot_serial.fetch_add(1) + 1;
  // A Vulkan copy is addressed by image index and slot, so it needs no Metal texture.
  qv::gpu::Texture* source = IsVulkan() ? nullptr : textures_[index].get();
  qv::gpu::Texture* destination = staging_slots_[slot].texture.get();
  if (snapshot_mode_ == SnapshotMode::AtRelease) {
    if (IsVulkan()) {
      if (!CommitVulkanSnapshotCopyLocked(index, slot, serial)) {
        // Nothing was copied: no snapshot rather than a stale or empty one.
        current_lease_.reset();
        return;
      }
    } else {
      CommitSnapshotBlitLocked(source, destination, serial);
    }
  } else {
    // Stored as pending and committed later by CommitPendingBlitLocked; the mode only controls
    // when that later call comes.
    pending_blit_ = PendingBlit{source, destination, serial, true, index, slot};
    if (!g_deferred_logged.exchange(true)) {
      spdlog::info("[ServerBuild] kest-D7-blitorder: snapshot-blit commit DEFERRED (mode={}) until after UE's frame "
                   "commit",
                   snapshot_mode_ == SnapshotMode::AtEndFrame ? "end" : "acquire");
    }
  }
  // Marked valid even when deferred, because readers wait on the serial through
  // KestWaitForFrameImageSource.
  current_slot_ = slot;
  current_serial_ = serial;
  snapshot_valid_ = true;
  next_slot_ = (slot + 1) % slot_count;
}

void Swapchain::CommitPendingBlitLocked() {
  if (!pending_blit_.pending) return;
  PendingBlit blit = pending_blit_;
  pending_blit_ = {};
  if (IsVulkan()) {
    // A failed Vulkan copy clears the snapshot only if it is still the one this copy was for; a
    // newer serial is left as it is.
    if (!CommitVulkanSnapshotCopyLocked(blit.source_index, blit.slot, blit.serial) && snapshot_valid_ &&
        current_serial_ == blit.serial) {
      current_lease_.reset();
      snapshot_valid_ = false;
      current_serial_ = 0;
    }
    return;
  }
  CommitSnapshotBlitLocked(blit.source, blit.destination, blit.serial);
}

void Swapchain::CommitSnapshotBlitLocked(qv::gpu::Texture* source, qv::gpu::Texture* destination, uint64_t serial) {
  auto buffer = qv::gpu::Ref<qv::gpu::CommandBuffer>::Adopt(
      context_.metal_command_queue ? context_.metal_command_queue->NewCommandBuffer() : nullptr);
  qv::gpu::BlitCommandEncoder* encoder = buffer ? buffer->NewBlitCommandEncoder() : nullptr;
  // For example, a null slot texture or a missing queue: the serial is signalled from the host so
  // no reader blocks on it.
  if (source == nullptr || destination == nullptr || encoder == nullptr || !shared_event_) {
    // Nothing will signal this serial: release waiters at once.
    if (shared_event_) shared_event_->SetSignaledValue(serial);
    return;
  }
  encoder->CopyFromTexture(source, destination);
  encoder->EndEncoding();
  // The event signal goes after the copy in the same buffer, so reaching the serial means the copy
  // finished.
  buffer->EncodeSignalEvent(shared_event_.get(), serial);
  buffer->SetLabel("snapshot blit");
  const double committed = qv::gpu::HostTimeSeconds();
  buffer->AddCompletedHandler([committed](qv::gpu::CommandBuffer* done) {
    KestNoteBlitCompleted(committed, done->GPUStartTime(), done->GPUEndTime());
  });
  // Noted before Commit, so the in-flight count rises before the completion handler can lower it.
  KestNoteBlitCommitted(committed);
  buffer->Commit();
  g_blit_commits.fetch_add(1);
  // Checked on each commit; the timing line comes out at most once a second.
  if (std::string line = KestTakeBlitTimingLineIfDue(committed); !line.empty()) {
    PostLogLine(DiagLevel::Info, std::move(line));
  }
  if (!blit_logged_) {
    blit_logged_ = true;
    spdlog::info("[ServerBuild] kest-fps-diag: snapshot-blit source swapchain {} {}x{} fmt={} images={} (each such "
                 "swapchain blits once per ReleaseImage)",
                 Handle(), width_, height_, format_, image_count_);
  }
}

bool Swapchain::HasReleasedImage() const {
  std::lock_guard lock(mutex_);
  // True only while the last released image has not been acquired again.
  return has_released_ && image_states_[last_released_index_] == ImageState::Free;
}

void Swapchain::MarkReferencedByProjection() {
  std::lock_guard lock(mutex_);
  referenced_by_projection_ = true;
}

void Swapchain::MarkReferencedByLayer(int64_t now_ns) {
  std::lock_guard lock(mutex_);
  layer_reference_ns_ = now_ns;
}

void Swapchain::FlushPendingSnapshot() {
  std::lock_guard lock(mutex_);
  CommitPendingBlitLocked();
}

FrameImageSource Swapchain::GetLastReleasedFrameImageSource(uint32_t array_index) const {
  std::lock_guard lock(mutex_);
  if (!has_released_) return {};
  if (array_index >= array_size_) {
    spdlog::warn("Tavrel: arrayIndex {} >= arraySize {}", array_index, array_size_);
    return {};
  }
  if (IsVulkan()) {
    // A Vulkan image is not readable as it is: only its copies are.
    if (staging_slots_.empty()) return {};
  } else if (image_count_ == 1 || staging_slots_.empty()) {
    // For a static swapchain, or Metal without staging, the image itself is returned with no lease
    // or event, which makes it ready at once.
    return MakeMetalFrameImageSource(textures_[last_released_index_].get(), array_size_, array_index, {}, nullptr, 0);
  }
  // Empty when the release was not copied, no slot was free, or the slot texture failed to be
  // created.
  if (!snapshot_valid_ || !staging_slots_[current_slot_].texture) return {};
  FrameImageSource source = MakeMetalFrameImageSource(staging_slots_[current_slot_].texture.get(), array_size_,
                                                      array_index, current_lease_, shared_event_.get(),
                                                      current_serial_);
  // Slices are tracked in a 64-bit mask, so an index of 64 or more is never reported as a first
  // hand-out.
  const uint64_t slice = array_index < 64 ? uint64_t{1} << array_index : 0;
  // A new serial clears the mask. For example, with serial 7, slice 1 is first the first time and
  // not the second, while slice 0 is still first.
  if (handed_serial_ != current_serial_) handed_serial_ = current_serial_, handed_slices_ = 0;
  source.first_hand_out = source.HasPicture() && slice != 0 && (handed_slices_ & slice) == 0;
  handed_slices_ |= slice;
  return source;
}

uint32_t Swapchain::LeasedSlotCount() const {
  // Reads only the atomic flags, without the lock; staging_slots_ is filled once during setup.
  uint32_t leased = 0;
  for (const StagingSlot& slot : staging_slots_) leased += slot.state->leased.load() != 0 ? 1 : 0;
  return leased;
}

}  // namespace tavrel
