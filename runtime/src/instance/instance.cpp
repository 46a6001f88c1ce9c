/*
 * Implements the runtime's one OpenXR instance: extension lookup, a fixed system with id 1, one
 * view configuration chosen by KestMonoView with per-eye sizes scaled by the render scale, a
 * mutex-guarded FIFO of events and a mutex-guarded map of debug-utils object names. Every
 * system-taking query fails with XR_ERROR_SYSTEM_INVALID until GetSystem has succeeded, because
 * IsSystemIdValid checks system_fetched_. The handle is registered for the instance's whole
 * lifetime, which lets Runtime::FromHandle resolve it.
 */
#include "instance/instance.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "entry/runtime.h"
#include "instance/view_configuration.h"
#include "quorvane/tunables.h"

namespace tavrel {
namespace {

// This is process-wide, so the view sizes are logged once even across instances; exchange keeps
// concurrent first calls from both logging.
std::atomic<bool> g_view_sizes_logged{false};

void LogViewSizesOnce(uint32_t view_count) {
  if (g_view_sizes_logged.exchange(true)) return;
  bool mono = KestMonoView();
  spdlog::info("[ServerBuild] kest-res: viewconfig recommended {}x{} (native {}x{} x KEST_RENDER_SCALE={:.2f}) max {}x{} "
               "per eye",
               Instance::RenderWidth(), Instance::RenderHeight(), Instance::EyeWidth, Instance::EyeHeight,
               Instance::RenderScale(), Instance::MaxImageSize, Instance::MaxImageSize);
  spdlog::info(
      "[ServerBuild] kest-9e-mono: KEST_MONO_VIEW={} → serving {} view(s) ({} config). Mono halves UE GPU pixel-fill; "
      "the one view streams to both eyes (L=R).",
      mono ? "1" : "0", view_count, mono ? "PRIMARY_MONO" : "PRIMARY_STEREO");
}

}  // namespace

Instance::Instance(XrVersion api_version, std::vector<std::string> enabled_extensions)
    : api_version_(api_version), enabled_extensions_(std::move(enabled_extensions)) {
  RegisterHandle();
  spdlog::info("Tavrel: Instance created");
}

Instance::~Instance() {
  UnregisterHandle();
  spdlog::info("Tavrel: Instance destroyed");
}

XrInstance Instance::XrHandle() const { return Runtime::ToXrHandle<XrInstance>(Handle()); }

bool Instance::IsExtensionEnabled(const char* name) const {
  if (name == nullptr) return false;
  return std::any_of(enabled_extensions_.begin(), enabled_extensions_.end(),
                     [&](const std::string& enabled) { return enabled == name; });
}

// Only head-mounted displays are accepted. System id 1 is always returned, and the flag set here
// is what makes later system-id checks pass.
XrResult Instance::GetSystem(const XrSystemGetInfo* info, XrSystemId* system_id) {
  if (info == nullptr || system_id == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
  system_fetched_ = true;
  *system_id = 1;
  return XR_SUCCESS;
}

XrResult Instance::GetSystemProperties(XrSystemId system_id, XrSystemProperties* properties) const {
  if (!IsSystemIdValid(system_id)) return XR_ERROR_SYSTEM_INVALID;
  if (properties == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  properties->type = XR_TYPE_SYSTEM_PROPERTIES;
  properties->systemId = 1;
  properties->vendorId = 0;
  // The literal is shorter than XR_MAX_SYSTEM_NAME_SIZE, so its terminator is copied too.
  std::strncpy(properties->systemName, "Tavrel Runtime", XR_MAX_SYSTEM_NAME_SIZE);
  properties->graphicsProperties.maxSwapchainImageHeight = MaxImageSize;
  properties->graphicsProperties.maxSwapchainImageWidth = MaxImageSize;
  properties->graphicsProperties.maxLayerCount = 16;
  properties->trackingProperties.orientationTracking = XR_TRUE;
  properties->trackingProperties.positionTracking = XR_TRUE;
  bool hand_tracking = IsExtensionEnabled("XR_EXT_hand_tracking");
  // Of the chained structs, only the hand-tracking properties are filled, reporting whether the
  // application enabled XR_EXT_hand_tracking; others stay untouched.
  for (auto* next = static_cast<XrBaseOutStructure*>(properties->next); next != nullptr; next = next->next) {
    if (next->type == XR_TYPE_SYSTEM_HAND_TRACKING_PROPERTIES_EXT) {
      reinterpret_cast<XrSystemHandTrackingPropertiesEXT*>(next)->supportsHandTracking =
          hand_tracking ? XR_TRUE : XR_FALSE;
    }
  }
  return XR_SUCCESS;
}

XrViewConfigurationType Instance::CurrentViewConfigurationType() const {
  return tavrel::CurrentViewConfigurationType(KestMonoView());
}

bool Instance::IsViewConfigurationTypeSupported(XrViewConfigurationType type) const {
  return type == CurrentViewConfigurationType();
}

XrResult Instance::CheckViewConfigurationType(XrViewConfigurationType type) const {
  if (IsViewConfigurationTypeSupported(type)) return XR_SUCCESS;
  // For example, a 1.0 instance asking for PRIMARY_STEREO_WITH_FOVEATED_INSET gets
  // XR_ERROR_VALIDATION_FAILURE, while a 1.1 instance gets
  // XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, as does STEREO while mono is served.
  const bool defined = type == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO || type == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO ||
                       (type == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO_WITH_FOVEATED_INSET &&
                        ApiVersion() >= XR_MAKE_VERSION(1, 1, 0));
  return defined ? XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED : XR_ERROR_VALIDATION_FAILURE;
}

XrResult Instance::EnumerateViewConfigurations(XrSystemId system_id, uint32_t capacity, uint32_t* count,
                                               XrViewConfigurationType* types) const {
  if (!IsSystemIdValid(system_id)) return XR_ERROR_SYSTEM_INVALID;
  if (count == nullptr || (capacity > 0 && types == nullptr)) return XR_ERROR_VALIDATION_FAILURE;
  *count = 1;
  if (capacity > 0) types[0] = CurrentViewConfigurationType();
  return XR_SUCCESS;
}

XrResult Instance::GetViewConfigurationProperties(XrSystemId system_id, XrViewConfigurationType type,
                                                  XrViewConfigurationProperties* properties) const {
  if (!IsSystemIdValid(system_id)) return XR_ERROR_SYSTEM_INVALID;
  if (XrResult r = CheckViewConfigurationType(type); XR_FAILED(r)) return r;
  if (properties == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  properties->type = XR_TYPE_VIEW_CONFIGURATION_PROPERTIES;
  properties->viewConfigurationType = type;
  properties->fovMutable = XR_FALSE;
  return XR_SUCCESS;
}

XrResult Instance::EnumerateViewConfigurationViews(XrSystemId system_id, XrViewConfigurationType type,
                                                   uint32_t capacity, uint32_t* count,
                                                   XrViewConfigurationView* views) const {
  if (!IsSystemIdValid(system_id)) return XR_ERROR_SYSTEM_INVALID;
  if (XrResult r = CheckViewConfigurationType(type); XR_FAILED(r)) return r;
  if (count == nullptr || (capacity > 0 && views == nullptr)) return XR_ERROR_VALIDATION_FAILURE;
  // The view count follows the same mono setting that picks the configuration type, so the two
  // agree.
  uint32_t view_count = ViewCount(KestMonoView());
  *count = view_count;
  // Two-call idiom: capacity 0 only reports the count, and a capacity too small fails after the
  // count was written.
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < view_count) return XR_ERROR_SIZE_INSUFFICIENT;
  for (uint32_t i = 0; i < view_count; ++i) {
    XrViewConfigurationView& view = views[i];
    view.type = XR_TYPE_VIEW_CONFIGURATION_VIEW;
    view.next = nullptr;
    // Every view gets the same recommended size, the native eye size scaled by RenderScale, with
    // MaxImageSize as both maximum dimensions and a single sample.
    view.recommendedImageRectWidth = RenderWidth();
    view.maxImageRectWidth = MaxImageSize;
    view.recommendedImageRectHeight = RenderHeight();
    view.maxImageRectHeight = MaxImageSize;
    view.recommendedSwapchainSampleCount = 1;
    view.maxSwapchainSampleCount = 1;
  }
  // Logging happens only after views were actually filled, not on a size query.
  LogViewSizesOnce(view_count);
  return XR_SUCCESS;
}

XrResult Instance::EnumerateEnvironmentBlendModes(XrSystemId system_id, XrViewConfigurationType type,
                                                  uint32_t capacity, uint32_t* count,
                                                  XrEnvironmentBlendMode* modes) const {
  if (!IsSystemIdValid(system_id)) return XR_ERROR_SYSTEM_INVALID;
  if (XrResult r = CheckViewConfigurationType(type); XR_FAILED(r)) return r;
  if (count == nullptr || (capacity > 0 && modes == nullptr)) return XR_ERROR_VALIDATION_FAILURE;
  *count = 1;
  if (capacity > 0) modes[0] = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  return XR_SUCCESS;
}

float Instance::RenderScale() {
  // The function-local static reads and parses the KEST_RENDER_SCALE tunable once, on the first
  // call, with thread-safe initialization; later changes to it are not seen.
  static const float scale = ParseRenderScale(qv::tunables::Text("KEST_RENDER_SCALE"));
  return scale;
}

uint32_t Instance::RenderWidth() { return ScaledEyeSize(RenderScale(), EyeWidth); }
uint32_t Instance::RenderHeight() { return ScaledEyeSize(RenderScale(), EyeHeight); }

// Events are copied into the queue under the mutex, so any thread may push while the application
// polls.
void Instance::PushEvent(const XrEventDataBuffer& event) {
  std::lock_guard lock(event_mutex_);
  events_.push_back(event);
}

XrResult Instance::PollEvent(XrEventDataBuffer* event) {
  if (event == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  std::lock_guard lock(event_mutex_);
  if (events_.empty()) return XR_EVENT_UNAVAILABLE;
  *event = events_.front();
  // The copy's next field is cleared, so the application never receives a chain pointer from the
  // queued event.
  event->next = nullptr;
  events_.pop_front();
  return XR_SUCCESS;
}

void Instance::RemoveEventsForSession(XrSession session) {
  std::lock_guard lock(event_mutex_);
  std::erase_if(events_, [&](const XrEventDataBuffer& event) {
    // Only session-state-changed events naming this session are dropped; the type field is what
    // makes the cast to XrEventDataSessionStateChanged valid.
    if (event.type != XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) return false;
    const auto* changed = reinterpret_cast<const XrEventDataSessionStateChanged*>(&event);
    return changed->session == session;
  });
}

void Instance::SetDebugUtilsObjectName(XrObjectType type, uint64_t handle, const std::string& name) {
  std::lock_guard lock(name_mutex_);
  DebugUtilsObjectKey key{type, handle};
  // An empty name erases instead of storing "", so a lookup returns empty whether the name was
  // cleared or never set.
  if (name.empty()) {
    object_names_.erase(key);
  } else {
    object_names_[key] = name;
  }
}

std::string Instance::GetDebugUtilsObjectName(XrObjectType type, uint64_t handle) const {
  std::lock_guard lock(name_mutex_);
  auto it = object_names_.find(DebugUtilsObjectKey{type, handle});
  // A copy is returned, so the caller's string stays valid after the lock is released and if the
  // name later changes.
  return it == object_names_.end() ? std::string() : it->second;
}

}  // namespace tavrel
