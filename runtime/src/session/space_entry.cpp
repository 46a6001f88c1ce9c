// Entry functions of reference spaces and space location.
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "entry/dispatch_entry.h"
#include "entry/life_log.h"
#include "entry/object_store.h"
#include "entry/runtime.h"
#include "instance/instance.h"
#include "session/session.h"

namespace tavrel {
namespace {

// This order is the order that xrEnumerateReferenceSpaces reports. LOCAL_FLOOR is included only
// when the instance supports it, so the list holds 3 or 4 types, e.g. VIEW, LOCAL, LOCAL_FLOOR,
// STAGE.
std::vector<XrReferenceSpaceType> OfferedReferenceSpaces(const Instance& instance) {
  std::vector<XrReferenceSpaceType> types = {XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL};
  if (instance.SupportsLocalFloor()) types.push_back(XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR);
  types.push_back(XR_REFERENCE_SPACE_TYPE_STAGE);
  return types;
}

// Follows the two-call idiom. The count is written before any capacity check. A capacity of 0 only
// queries the count, and a capacity that is non-zero but too small fails; otherwise the types are
// copied.
XRAPI_ATTR XrResult XRAPI_CALL TavEnumerateReferenceSpaces(XrSession handle, uint32_t capacity, uint32_t* count,
                                                           XrReferenceSpaceType* spaces) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    std::vector<XrReferenceSpaceType> types = OfferedReferenceSpaces(*session->OwningInstance());
    // Logs the offered set once per process. exchange returns false only to the first caller on
    // any thread.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      spdlog::info("[ServerBuild] kest-vr4-stage: reference spaces VIEW,LOCAL{},STAGE (STAGE/LOCAL_FLOOR = "
                   "floor-relative passthrough, LOCAL = eye-level)",
                   session->OwningInstance()->SupportsLocalFloor() ? ",LOCAL_FLOOR" : "");
    }
    *count = static_cast<uint32_t>(types.size());
    if (capacity == 0) return XR_SUCCESS;
    // For example, 4 types with a capacity of 3 fail here, but count already reads 4, so the
    // caller can resize and retry.
    if (capacity < types.size()) return XR_ERROR_SIZE_INSUFFICIENT;
    if (spaces == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    std::copy(types.begin(), types.end(), spaces);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Validation and creation happen in Session::CreateReferenceSpace. Here the call is only logged
// with its type and result, and a null info logs type 0.
XRAPI_ATTR XrResult XRAPI_CALL TavCreateReferenceSpace(XrSession handle, const XrReferenceSpaceCreateInfo* info,
                                                       XrSpace* space) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    XrResult result = session->CreateReferenceSpace(info, space);
    KestLifeLog("xrCreateReferenceSpace",
                fmt::format("type={} result={}", info ? static_cast<int>(info->referenceSpaceType) : 0,
                            static_cast<int>(result))
                    .c_str());
    return result;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavDestroySpace(XrSpace handle) {
  try {
    Space* space = Runtime::FromHandle<Space>(handle);
    // The session comes from the store's single slot, not from the space. With no live session,
    // every space handle is rejected.
    auto* session = static_cast<Session*>(Store().session.get());
    if (space == nullptr || session == nullptr) return XR_ERROR_HANDLE_INVALID;
    return session->DestroySpace(space);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// The timing starts before the handle lookup but is noted only on the path that reaches
// LocateSpace, so calls rejected for a bad handle are not timed. A null base handle is passed on
// as a null base rather than rejected.
XRAPI_ATTR XrResult XRAPI_CALL TavLocateSpace(XrSpace handle, XrSpace base_handle, XrTime time,
                                              XrSpaceLocation* location) {
  try {
    auto start = std::chrono::steady_clock::now();
    Space* space = Runtime::FromHandle<Space>(handle);
    if (space == nullptr) return XR_ERROR_HANDLE_INVALID;
    Space* base = nullptr;
    if (base_handle != XR_NULL_HANDLE) {
      base = Runtime::FromHandle<Space>(base_handle);
      if (base == nullptr) return XR_ERROR_HANDLE_INVALID;
    }
    XrResult result = space->LocateSpace(base, time, location);
    KestNoteEntryDuration(
        "locate", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return result;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Checks happen in this order: session and base handles, base ownership, matching counts, the
// arrays, then the optional velocities. After that, each space is located against one shared base
// at one shared time.
XRAPI_ATTR XrResult XRAPI_CALL TavLocateSpaces(XrSession handle, const XrSpacesLocateInfo* info,
                                               XrSpaceLocations* locations) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (info == nullptr || locations == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    Space* base = Runtime::FromHandle<Space>(info->baseSpace);
    if (base == nullptr || !session->OwnsSpace(base)) return XR_ERROR_HANDLE_INVALID;
    // On a mismatch, the expected count is written back before failing. For example, 3 spaces with
    // a locationCount of 2 leave locationCount at 3.
    if (info->spaceCount == 0 || info->spaceCount != locations->locationCount) {
      locations->locationCount = info->spaceCount;
      return XR_ERROR_VALIDATION_FAILURE;
    }
    if (info->spaces == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (locations->locations == nullptr) return XR_ERROR_SIZE_INSUFFICIENT;
    XrSpaceVelocities* velocities = nullptr;
    // Walks the whole output chain. If several velocity structs are chained, the last one wins.
    for (auto* item = static_cast<XrBaseOutStructure*>(locations->next); item != nullptr; item = item->next) {
      if (item->type == XR_TYPE_SPACE_VELOCITIES) velocities = reinterpret_cast<XrSpaceVelocities*>(item);
    }
    if (velocities != nullptr) {
      // velocityCount is set to spaceCount before the mismatch check, so the caller learns the
      // needed size even when the call fails.
      bool mismatch = velocities->velocities == nullptr || velocities->velocityCount != info->spaceCount;
      velocities->velocityCount = info->spaceCount;
      if (mismatch) return XR_ERROR_VALIDATION_FAILURE;
      // All velocity entries are zeroed first, so a space that is not fully located ends with
      // flags 0 and zero vectors.
      for (uint32_t i = 0; i < info->spaceCount; ++i) velocities->velocities[i] = XrSpaceVelocityData{};
    }
    for (uint32_t i = 0; i < info->spaceCount; ++i) {
      Space* space = Runtime::FromHandle<Space>(info->spaces[i]);
      // A bad or foreign handle partway through the array fails the whole call. Entries written
      // before it keep their results.
      if (space == nullptr || !session->OwnsSpace(space)) return XR_ERROR_HANDLE_INVALID;
      // Starts from an identity pose with no flags. Only the flags and pose are copied out; the
      // chain of the per-space location stays empty.
      XrSpaceLocation location{XR_TYPE_SPACE_LOCATION, nullptr, 0, {{0, 0, 0, 1}, {0, 0, 0}}};
      if (XrResult result = space->LocateSpace(base, info->time, &location); XR_FAILED(result)) return result;
      locations->locations[i].locationFlags = location.locationFlags;
      locations->locations[i].pose = location.pose;
      constexpr XrSpaceLocationFlags kBothValid =
          XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
      // Both velocity bits are set only when orientation and position are both valid. The velocity
      // vectors keep the zeros written above.
      if (velocities != nullptr && (location.locationFlags & kBothValid) == kBothValid) {
        velocities->velocities[i].velocityFlags =
            XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT;
      }
    }
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// bounds is zeroed first, so every result other than STAGE leaves 0 x 0. STAGE always reports a
// fixed 5 x 5. VIEW and LOCAL report XR_SPACE_BOUNDS_UNAVAILABLE, and LOCAL_FLOOR does too when
// supported. Any other type is rejected.
XRAPI_ATTR XrResult XRAPI_CALL TavGetReferenceSpaceBoundsRect(XrSession handle, XrReferenceSpaceType type,
                                                              XrExtent2Df* bounds) {
  Session* session = Runtime::FromHandle<Session>(handle);
  if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (bounds == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  *bounds = {0.0f, 0.0f};
  switch (static_cast<int64_t>(type)) {
    case XR_REFERENCE_SPACE_TYPE_VIEW:
    case XR_REFERENCE_SPACE_TYPE_LOCAL:
      return XR_SPACE_BOUNDS_UNAVAILABLE;
    case XR_REFERENCE_SPACE_TYPE_STAGE:
      *bounds = {5.0f, 5.0f};
      return XR_SUCCESS;
    case XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR:
      if (session->OwningInstance()->SupportsLocalFloor()) return XR_SPACE_BOUNDS_UNAVAILABLE;
      return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    default:
      return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
  }
}

// xrLocateSpaces and xrLocateSpacesKHR share one function. The KHR name is tied to the
// locate-spaces extension name, while the core name has none.
const DispatchEntry kEntries[] = {
    {"xrEnumerateReferenceSpaces", AsVoidFunction(&TavEnumerateReferenceSpaces), nullptr, false},
    {"xrCreateReferenceSpace", AsVoidFunction(&TavCreateReferenceSpace), nullptr, false},
    {"xrDestroySpace", AsVoidFunction(&TavDestroySpace), nullptr, false},
    {"xrLocateSpace", AsVoidFunction(&TavLocateSpace), nullptr, false},
    {"xrLocateSpaces", AsVoidFunction(&TavLocateSpaces), nullptr, true},
    {"xrLocateSpacesKHR", AsVoidFunction(&TavLocateSpaces), XR_KHR_LOCATE_SPACES_EXTENSION_NAME, false},
    {"xrGetReferenceSpaceBoundsRect", AsVoidFunction(&TavGetReferenceSpaceBoundsRect), nullptr, false},
};

}  // namespace

std::span<const DispatchEntry> SpaceDispatchEntries() { return kEntries; }

}  // namespace tavrel
