// Haptic output: vibration requests for vibration actions go to the headset
// through the streaming server's tav_haptics.
#include <tav/tav_server.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "actions/action_state.h"
#include "actions/action_system.h"
#include "config/diag_log.h"
#include "entry/dispatch_entry.h"
#include "entry/life_log.h"
#include "entry/object_store.h"
#include "entry/runtime.h"
#include "session/session.h"
#include "quorvane/tunables.h"

namespace tavrel {
namespace {

// KEST_HAPTICS: unset means on; otherwise on only for a non-zero integer.
bool HapticsEnabled() {
  // Read once on first call and cached for the process, so later changes to the tunable have no
  // effect. "0" or "abc" turns haptics off, while "2" or "1x" turns them on, because strtol stops
  // at the first non-digit.
  static const bool enabled = [] {
    const char* value = qv::tunables::Text("KEST_HAPTICS");
    if (value == nullptr) return true;
    char* end = nullptr;
    long number = std::strtol(value, &end, 10);
    return end != value && number != 0;
  }();
  return enabled;
}

// The path whose text names the vibrating hand.
std::string HapticTarget(const ActionState& action, XrPath subaction_path) {
  // An explicit subaction path wins. Otherwise the first suggested binding of this action whose
  // text contains /output/haptic is used, in the map's iteration order. Failing that, the first
  // named subaction path of the action is used.
  std::string target = Runtime::Get().GetPathString(subaction_path);
  if (!target.empty()) return target;
  for (const auto& [profile, bindings] : Store().suggested_bindings) {
    for (const SuggestedBinding& b : bindings) {
      if (b.action != action.XrHandle()) continue;
      std::string text = Runtime::Get().GetPathString(b.binding);
      if (text.find("/output/haptic") != std::string::npos) return text;
    }
  }
  for (XrPath path : action.SubactionPaths()) {
    std::string text = Runtime::Get().GetPathString(path);
    if (!text.empty()) return text;
  }
  return {};
}

void SendVibration(const ActionState& action, XrPath subaction_path, const XrHapticVibration& vibration) {
  const std::string target = HapticTarget(action, subaction_path);
  // Any target text containing "right" selects hand 1. Every other target, including an empty one,
  // selects hand 0.
  const bool right = target.find("right") != std::string::npos;
  // XrDuration is in nanoseconds, so dividing by 1e6 gives milliseconds: 50,000,000 ns becomes 50
  // ms. The minimum-duration value maps to a fixed 20 ms.
  const float duration_ms = vibration.duration == XR_MIN_HAPTIC_DURATION
                                ? 20.0f
                                : static_cast<float>(static_cast<double>(vibration.duration) / 1e6);
  const bool sent = tav_haptics(right ? 1 : 0, vibration.amplitude, duration_ms, vibration.frequency);
  // Logging is limited to one line per second across all calls. Every request is still sent.
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point last{};
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex);
  if (last == std::chrono::steady_clock::time_point{} || now - last >= std::chrono::seconds(1)) {
    last = now;
    kest::DiagLog("kest-ST2n-bd haptic",
                  fmt::format("{} amp={:.2f} dur={:.0f}ms freq={:.0f} -> {}", right ? "right" : "left",
                              vibration.amplitude, duration_ms, vibration.frequency, sent ? "sent" : "NO CLIENT"));
  }
}

XrResult CheckHapticAction(XrSession session_handle, const XrHapticActionInfo* info, Session** session,
                           ActionState** action) {
  // The session handle is checked before info, so a bad session reports HANDLE_INVALID even when
  // info is null. The rest is the shared action validation with the vibration type.
  if (Runtime::FromHandle<Session>(session_handle) == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  return ValidateActionQuery(session_handle, info->action, info->subactionPath, XR_ACTION_TYPE_VIBRATION_OUTPUT,
                             session, action);
}

XRAPI_ATTR XrResult XRAPI_CALL TavApplyHapticFeedback(XrSession session_handle, const XrHapticActionInfo* info,
                                                      const XrHapticBaseHeader* header) {
  try {
    // Holds the store's action mutex for the whole call, so the action cannot change while its
    // request is built.
    std::lock_guard lock(Store().action_mutex);
    auto start = std::chrono::steady_clock::now();
    if (Runtime::FromHandle<Session>(session_handle) == nullptr) return XR_ERROR_HANDLE_INVALID;
    // header is checked here because CheckHapticAction checks only info.
    if (info == nullptr || header == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    Session* session = nullptr;
    ActionState* action = nullptr;
    if (XrResult r = CheckHapticAction(session_handle, info, &session, &action); r != XR_SUCCESS) return r;
    if (session->State() != XR_SESSION_STATE_FOCUSED) return XR_SESSION_NOT_FOCUSED;
    // Other haptic header types pass validation and return success without sending anything. The
    // cast relies on the type checked here.
    if (HapticsEnabled() && header->type == XR_TYPE_HAPTIC_VIBRATION) {
      SendVibration(*action, info->subactionPath, *reinterpret_cast<const XrHapticVibration*>(header));
    }
    // Only calls that reach the end are timed; early error returns skip this.
    KestNoteEntryDuration(
        "haptic", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return XR_SUCCESS;
  } catch (...) {
    // Any exception becomes XR_ERROR_RUNTIME_FAILURE, so none escapes through the API entry point.
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Runs the same validation and focus rule as apply, then returns without sending anything to the
// headset.
XRAPI_ATTR XrResult XRAPI_CALL TavStopHapticFeedback(XrSession session_handle, const XrHapticActionInfo* info) {
  try {
    std::lock_guard lock(Store().action_mutex);
    Session* session = nullptr;
    ActionState* action = nullptr;
    if (XrResult r = CheckHapticAction(session_handle, info, &session, &action); r != XR_SUCCESS) return r;
    if (session->State() != XR_SESSION_STATE_FOCUSED) return XR_SESSION_NOT_FOCUSED;
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Pairs each API function name with its entry point; HapticsDispatchEntries exposes this table.
const DispatchEntry kEntries[] = {
    {"xrApplyHapticFeedback", AsVoidFunction(&TavApplyHapticFeedback), nullptr, false},
    {"xrStopHapticFeedback", AsVoidFunction(&TavStopHapticFeedback), nullptr, false},
};

}  // namespace

std::span<const DispatchEntry> HapticsDispatchEntries() { return kEntries; }

}  // namespace tavrel
