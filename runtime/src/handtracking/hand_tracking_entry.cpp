// Entry functions of XR_EXT_hand_tracking.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>

#include "entry/dispatch_entry.h"
#include "entry/object_store.h"
#include "entry/runtime.h"
#include "handtracking/hand_tracker.h"
#include "instance/instance.h"
#include "session/session.h"

namespace tavrel {
namespace {

constexpr const char* kHandTracking = "XR_EXT_hand_tracking";

// Also false when the session's instance no longer resolves.
bool HandTrackingEnabled(const Session& session) {
  const Instance* instance = session.OwningInstance();
  return instance != nullptr && instance->IsExtensionEnabled(kHandTracking);
}

// Creates a tracker for info->hand on a session whose instance enabled the extension; the global
// store owns it from then on.
XRAPI_ATTR XrResult XRAPI_CALL TavCreateHandTrackerEXT(XrSession handle, const XrHandTrackerCreateInfoEXT* info,
                                                       XrHandTrackerEXT* out) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (out == nullptr || info == nullptr || session == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (!HandTrackingEnabled(*session)) return XR_ERROR_FUNCTION_UNSUPPORTED;
    // The constructor registers the handle, so XrHandle is valid before the tracker moves into the
    // store.
    auto tracker = std::make_unique<HandTracker>(session, info->hand);
    *out = tracker->XrHandle();
    Store().hand_trackers.push_back(std::move(tracker));
    // Any hand other than left is logged as right.
    spdlog::info("Tavrel: Created hand tracker for {}", info->hand == XR_HAND_LEFT_EXT ? "left" : "right");
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Removes the tracker whose handle value matches; destroying it unregisters the handle, so later
// calls with that handle fail the lookup.
XRAPI_ATTR XrResult XRAPI_CALL TavDestroyHandTrackerEXT(XrHandTrackerEXT handle) {
  try {
    if (Runtime::FromHandle<HandTracker>(handle) == nullptr) return XR_ERROR_HANDLE_INVALID;
    auto& trackers = Store().hand_trackers;
    uint64_t value = Runtime::HandleValue(handle);
    trackers.erase(std::remove_if(trackers.begin(), trackers.end(), [&](const auto& t) { return t->Handle() == value; }),
                   trackers.end());
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavLocateHandJointsEXT(XrHandTrackerEXT handle, const XrHandJointsLocateInfoEXT* info,
                                                      XrHandJointLocationsEXT* locations) {
  try {
    HandTracker* tracker = Runtime::FromHandle<HandTracker>(handle);
    // A handle that does not resolve gives XR_ERROR_VALIDATION_FAILURE here, while destroy reports
    // XR_ERROR_HANDLE_INVALID for the same case.
    if (locations == nullptr || info == nullptr || tracker == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    Session* session = tracker->OwningSession();
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (!HandTrackingEnabled(*session)) return XR_ERROR_FUNCTION_UNSUPPORTED;
    // Times of zero or below are rejected; locating does not otherwise use the time.
    if (info->time < 1) return XR_ERROR_TIME_INVALID;
    return tracker->LocateHandJoints(info, locations);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// All three functions are tied to XR_EXT_hand_tracking, with the same false final field.
const DispatchEntry kEntries[] = {
    {"xrCreateHandTrackerEXT", AsVoidFunction(&TavCreateHandTrackerEXT), kHandTracking, false},
    {"xrDestroyHandTrackerEXT", AsVoidFunction(&TavDestroyHandTrackerEXT), kHandTracking, false},
    {"xrLocateHandJointsEXT", AsVoidFunction(&TavLocateHandJointsEXT), kHandTracking, false},
};

}  // namespace

// The span views a static array that lives for the whole process.
std::span<const DispatchEntry> HandTrackingDispatchEntries() { return kEntries; }

}  // namespace tavrel
