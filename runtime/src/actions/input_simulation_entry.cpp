// The simulated input devices of XR_EXT_conformance_automation: interaction
// profiles and input values per hand, kept as InputManager's automation
// state, which takes precedence over tracked input.
#include <functional>
#include <string>

#include "actions/action_space.h"
#include "entry/dispatch_entry.h"
#include "entry/runtime.h"
#include "input/input_manager.h"
#include "session/session.h"
#include "spaces/pose_math.h"
#include "spaces/space.h"

namespace tavrel {
namespace {

// The hand of a top-level path; false for anything but the two hands.
bool HandOfTopLevel(XrPath path, InputManager::Hand* hand) {
  // Compares the whole path text, so only exactly /user/hand/left or /user/hand/right match; any
  // other path returns false and leaves *hand unwritten.
  std::string text = Runtime::Get().GetPathString(path);
  if (text == "/user/hand/left") {
    *hand = InputManager::Left;
    return true;
  }
  if (text == "/user/hand/right") {
    *hand = InputManager::Right;
    return true;
  }
  return false;
}

// Returns the text after the first /input/, so /user/hand/left/input/trigger/value and
// /input/trigger/value both give trigger/value; a path without /input/, such as an /output/ path,
// gives an empty string.
std::string NormalizeInputSourceComponentPath(XrPath source) {
  std::string text = Runtime::Get().GetPathString(source);
  // The prefix test lets a bare component path skip the search; 7 is the length of /input/.
  if (text.rfind("/input/", 0) == 0) return text.substr(7);
  size_t at = text.find("/input/");
  return at == std::string::npos ? std::string() : text.substr(at + 7);
}

// Resolves session, hand and component for the value setters.
XrResult Resolve(XrSession handle, XrPath top_level, XrPath source, Session** session, InputManager::Hand* hand,
                 std::string* component) {
  *session = Runtime::FromHandle<Session>(handle);
  // Checks run session, then top-level path, then component, so the first failure decides the
  // error code.
  if (*session == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (!HandOfTopLevel(top_level, hand)) return XR_ERROR_PATH_UNSUPPORTED;
  *component = NormalizeInputSourceComponentPath(source);
  if (component->empty()) return XR_ERROR_PATH_INVALID;
  return XR_SUCCESS;
}

// Takes the whole profile path text instead of going through Resolve, since no component is
// involved; only XR_TRUE counts as active, any other value deactivates.
XRAPI_ATTR XrResult XRAPI_CALL TavSetInputDeviceActiveEXT(XrSession handle, XrPath profile, XrPath top_level,
                                                          XrBool32 is_active) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    InputManager::Hand hand;
    if (!HandOfTopLevel(top_level, &hand)) return XR_ERROR_PATH_UNSUPPORTED;
    std::string profile_text = Runtime::Get().GetPathString(profile);
    // An empty string from the path table is treated as an unknown path.
    if (profile_text.empty()) return XR_ERROR_PATH_INVALID;
    session->Input().SetAutomationInteractionProfile(hand, profile_text, is_active == XR_TRUE);
    return XR_SUCCESS;
  } catch (...) {
    // Any exception, such as a failed allocation, becomes XR_ERROR_RUNTIME_FAILURE, so nothing
    // propagates across the C API boundary.
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Resolves session, hand and component, then hands them to the setter; no
// exception leaves the entry point.
XrResult SetDeviceState(XrSession handle, XrPath top_level, XrPath source,
                        const std::function<void(InputManager&, InputManager::Hand, const std::string&)>& set) {
  try {
    Session* session;
    InputManager::Hand hand;
    std::string component;
    // The setter only runs after all three lookups succeed, so a failed call changes no automation
    // state.
    if (XrResult r = Resolve(handle, top_level, source, &session, &hand, &component); r != XR_SUCCESS) return r;
    set(session->Input(), hand, component);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavSetInputDeviceStateBoolEXT(XrSession handle, XrPath top_level, XrPath source,
                                                             XrBool32 state) {
  // state is captured by reference, which holds because SetDeviceState calls the setter before it
  // returns.
  return SetDeviceState(handle, top_level, source, [&](InputManager& input, InputManager::Hand hand,
                                                       const std::string& component) {
    input.SetAutomationBoolean(hand, component, state == XR_TRUE);
  });
}

XRAPI_ATTR XrResult XRAPI_CALL TavSetInputDeviceStateFloatEXT(XrSession handle, XrPath top_level, XrPath source,
                                                              float state) {
  return SetDeviceState(handle, top_level, source, [&](InputManager& input, InputManager::Hand hand,
                                                       const std::string& component) {
    input.SetAutomationFloat(hand, component, state);
  });
}

XRAPI_ATTR XrResult XRAPI_CALL TavSetInputDeviceStateVector2fEXT(XrSession handle, XrPath top_level, XrPath source,
                                                                 XrVector2f state) {
  return SetDeviceState(handle, top_level, source, [&](InputManager& input, InputManager::Hand hand,
                                                       const std::string& component) {
    input.SetAutomationVector2f(hand, component, state);
  });
}

// The caller's pose is relative to space_handle; it is composed with that space's world pose, and
// the resulting world pose is what gets stored for the hand.
XRAPI_ATTR XrResult XRAPI_CALL TavSetInputDeviceLocationEXT(XrSession handle, XrPath top_level, XrPath source,
                                                            XrSpace space_handle, XrPosef pose) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    InputManager::Hand hand;
    if (!HandOfTopLevel(top_level, &hand)) return XR_ERROR_PATH_UNSUPPORTED;
    Space* space = Runtime::FromHandle<Space>(space_handle);
    // The space is checked after the hand but before the component, so an invalid space wins over
    // a bad source path.
    if (space == nullptr) return XR_ERROR_HANDLE_INVALID;
    std::string component = NormalizeInputSourceComponentPath(source);
    if (component.empty()) return XR_ERROR_PATH_INVALID;
    XrPosef space_pose;
    // Action spaces are located through the session's action state and then shifted by the space's
    // offset; other spaces locate themselves.
    if (space->SpaceType() == Space::Type::Action) {
      space_pose = ComposePose(ActionSpaceWorldPose(*session, space->Action(), space->SubactionPath(), true).pose,
                               space->Offset());
    } else {
      space_pose = space->LocateWorldPose().pose;
    }
    session->Input().SetAutomationPose(hand, component, ComposePose(space_pose, pose));
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Each entry maps the OpenXR function name an application asks for to the Tav function above,
// tagged with the extension that provides it.
constexpr const char* kAutomation = "XR_EXT_conformance_automation";
const DispatchEntry kEntries[] = {
    {"xrSetInputDeviceActiveEXT", AsVoidFunction(&TavSetInputDeviceActiveEXT), kAutomation, false},
    {"xrSetInputDeviceStateBoolEXT", AsVoidFunction(&TavSetInputDeviceStateBoolEXT), kAutomation, false},
    {"xrSetInputDeviceStateFloatEXT", AsVoidFunction(&TavSetInputDeviceStateFloatEXT), kAutomation, false},
    {"xrSetInputDeviceStateVector2fEXT", AsVoidFunction(&TavSetInputDeviceStateVector2fEXT), kAutomation, false},
    {"xrSetInputDeviceLocationEXT", AsVoidFunction(&TavSetInputDeviceLocationEXT), kAutomation, false},
};

}  // namespace

// Returns a span over the static table, valid for the program's whole life.
std::span<const DispatchEntry> InputSimulationDispatchEntries() { return kEntries; }

}  // namespace tavrel
