// Entry functions of swapchains and of the FB foveation extensions.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>

#include "entry/dispatch_entry.h"
#include "entry/object_store.h"
#include "entry/runtime.h"
#include "frame/frame_phase_stats.h"
#include "graphics/gpu_device.h"
#include "session/session.h"
#include "swapchain/swapchain_formats.h"

namespace tavrel {
namespace {

// Foveation profile handles are only numbers taken from this counter. Starting at 1 keeps every
// profile off the null handle, and nothing is allocated behind the numbers.
std::atomic<uint64_t> g_next_foveation_profile{1};
// Each flag lets its message be logged once per process, from whichever thread gets there first.
std::atomic<bool> g_profile_logged{false};
std::atomic<bool> g_update_logged{false};

// The list is chosen by IsVulkanSession(): the Vulkan list when it is true, the Metal list
// otherwise. The two-call idiom follows: count is always written, a capacity of 0 only queries,
// and a capacity that is too small fails before formats is checked.
XRAPI_ATTR XrResult XRAPI_CALL TavEnumerateSwapchainFormats(XrSession handle, uint32_t capacity, uint32_t* count,
                                                            int64_t* formats) {
  if (Runtime::FromHandle<Session>(handle) == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  const auto& list = IsVulkanSession() ? kVulkanFormats : kMetalFormats;
  *count = static_cast<uint32_t>(list.size());
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < list.size()) return XR_ERROR_SIZE_INSUFFICIENT;
  if (formats == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  std::copy(list.begin(), list.end(), formats);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL TavCreateSwapchain(XrSession handle, const XrSwapchainCreateInfo* info,
                                                  XrSwapchain* swapchain) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    return session->CreateSwapchain(info, swapchain);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// As in TavDestroySpace, the session comes from the store's single slot, and
// Session::DestroySwapchain decides what to do with a swapchain it does not hold.
XRAPI_ATTR XrResult XRAPI_CALL TavDestroySwapchain(XrSwapchain handle) {
  try {
    Swapchain* swapchain = Runtime::FromHandle<Swapchain>(handle);
    auto* session = static_cast<Session*>(Store().session.get());
    if (swapchain == nullptr || session == nullptr) return XR_ERROR_HANDLE_INVALID;
    return session->DestroySwapchain(swapchain);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Dispatches straight to the swapchain, which handles both the capacity query and the copy of its
// images.
XRAPI_ATTR XrResult XRAPI_CALL TavEnumerateSwapchainImages(XrSwapchain handle, uint32_t capacity, uint32_t* count,
                                                           XrSwapchainImageBaseHeader* images) {
  Swapchain* swapchain = Runtime::FromHandle<Swapchain>(handle);
  if (swapchain == nullptr) return XR_ERROR_HANDLE_INVALID;
  return swapchain->EnumerateImages(capacity, count, images);
}

XRAPI_ATTR XrResult XRAPI_CALL TavAcquireSwapchainImage(XrSwapchain handle, const XrSwapchainImageAcquireInfo* info,
                                                        uint32_t* index) {
  // Constructed outside the try block, so the Acquire phase covers the whole call, including the
  // handle lookup and any early return.
  ScopedFramePhase timed(FramePhase::Acquire);
  try {
    Swapchain* swapchain = Runtime::FromHandle<Swapchain>(handle);
    if (swapchain == nullptr) return XR_ERROR_HANDLE_INVALID;
    // The size and format are noted before AcquireImage runs, so an acquire that fails is still
    // recorded.
    ProcessFramePhaseStats().NoteAcquire(swapchain, swapchain->Width(), swapchain->Height(), swapchain->Format());
    return swapchain->AcquireImage(info, index);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavWaitSwapchainImage(XrSwapchain handle, const XrSwapchainImageWaitInfo* info) {
  // Covers the lookup and the wait, including the case where the handle does not resolve.
  ScopedFramePhase timed(FramePhase::ImageWait);
  Swapchain* swapchain = Runtime::FromHandle<Swapchain>(handle);
  if (swapchain == nullptr) return XR_ERROR_HANDLE_INVALID;
  return swapchain->WaitImage(info);
}

XRAPI_ATTR XrResult XRAPI_CALL TavReleaseSwapchainImage(XrSwapchain handle, const XrSwapchainImageReleaseInfo* info) {
  // Like the acquire timer, it is placed before the try block, so it also spans failed lookups and
  // exceptions.
  ScopedFramePhase timed(FramePhase::Release);
  try {
    Swapchain* swapchain = Runtime::FromHandle<Swapchain>(handle);
    if (swapchain == nullptr) return XR_ERROR_HANDLE_INVALID;
    return swapchain->ReleaseImage(info);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// The session handle is not examined. The level comes from the first foveation-level struct in the
// chain and is 0 when there is none or info is null. It is used only for the one-time log.
XRAPI_ATTR XrResult XRAPI_CALL TavCreateFoveationProfileFB(XrSession /*session*/,
                                                           const XrFoveationProfileCreateInfoFB* info,
                                                           XrFoveationProfileFB* profile) {
  if (profile == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  int level = 0;
  if (info != nullptr) {
    for (auto* item = static_cast<const XrBaseInStructure*>(info->next); item != nullptr; item = item->next) {
      if (item->type == XR_TYPE_FOVEATION_LEVEL_PROFILE_CREATE_INFO_FB) {
        level = static_cast<int>(reinterpret_cast<const XrFoveationLevelProfileCreateInfoFB*>(item)->level);
        break;
      }
    }
  }
  *profile = Runtime::ToXrHandle<XrFoveationProfileFB>(g_next_foveation_profile.fetch_add(1));
  if (!g_profile_logged.exchange(true)) {
    spdlog::info("[Server] kest-9d-foveation: UE CREATED a foveation profile (level={} : 0=none 1=low 2=med 3=high) → "
                 "the UE path DRIVES foveation on our Metal runtime. Stage 2 (Metal rasterization-rate-map) is worth "
                 "building.",
                 level);
  }
  return XR_SUCCESS;
}

// Profiles carry no state, so there is nothing to release.
XRAPI_ATTR XrResult XRAPI_CALL TavDestroyFoveationProfileFB(XrFoveationProfileFB /*profile*/) { return XR_SUCCESS; }

// Accepts any state and stores nothing. Only the first foveation state seen in the process is
// logged.
XRAPI_ATTR XrResult XRAPI_CALL TavUpdateSwapchainFB(XrSwapchain /*swapchain*/, const XrSwapchainStateBaseHeaderFB* state) {
  if (state != nullptr && state->type == XR_TYPE_SWAPCHAIN_STATE_FOVEATION_FB && !g_update_logged.exchange(true)) {
    const auto* foveation = reinterpret_cast<const XrSwapchainStateFoveationFB*>(state);
    spdlog::info("[Server] kest-9d-foveation: UE APPLIED foveation to a swapchain (profile={:#x} flags={}) → foveation "
                 "is ACTIVE on the UE render. Stage 2 rate-map now cuts GPU.",
                 Runtime::HandleValue(foveation->profile), static_cast<uint64_t>(foveation->flags));
  }
  return XR_SUCCESS;
}

// Leaves state untouched and reports success.
XRAPI_ATTR XrResult XRAPI_CALL TavGetSwapchainStateFB(XrSwapchain /*swapchain*/, XrSwapchainStateBaseHeaderFB* /*state*/) {
  return XR_SUCCESS;
}

// The four FB functions are gated on their extension names, and the swapchain core functions carry
// none.
const DispatchEntry kEntries[] = {
    {"xrEnumerateSwapchainFormats", AsVoidFunction(&TavEnumerateSwapchainFormats), nullptr, false},
    {"xrCreateSwapchain", AsVoidFunction(&TavCreateSwapchain), nullptr, false},
    {"xrDestroySwapchain", AsVoidFunction(&TavDestroySwapchain), nullptr, false},
    {"xrEnumerateSwapchainImages", AsVoidFunction(&TavEnumerateSwapchainImages), nullptr, false},
    {"xrAcquireSwapchainImage", AsVoidFunction(&TavAcquireSwapchainImage), nullptr, false},
    {"xrWaitSwapchainImage", AsVoidFunction(&TavWaitSwapchainImage), nullptr, false},
    {"xrReleaseSwapchainImage", AsVoidFunction(&TavReleaseSwapchainImage), nullptr, false},
    {"xrCreateFoveationProfileFB", AsVoidFunction(&TavCreateFoveationProfileFB), "XR_FB_foveation", false},
    {"xrDestroyFoveationProfileFB", AsVoidFunction(&TavDestroyFoveationProfileFB), "XR_FB_foveation", false},
    {"xrUpdateSwapchainFB", AsVoidFunction(&TavUpdateSwapchainFB), "XR_FB_swapchain_update_state", false},
    {"xrGetSwapchainStateFB", AsVoidFunction(&TavGetSwapchainStateFB), "XR_FB_swapchain_update_state", false},
};

}  // namespace

std::span<const DispatchEntry> SwapchainDispatchEntries() { return kEntries; }

}  // namespace tavrel
