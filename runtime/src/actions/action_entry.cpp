// Entry functions of the action system: action sets and actions, suggested
// bindings, attachment, sync, the state queries, the current interaction
// profile, bound sources and localized source names.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "actions/action_set_state.h"
#include "actions/action_state.h"
#include "actions/action_system.h"
#include "actions/binding_rules.h"
#include "config/diag_log.h"
#include "entry/dispatch_entry.h"
#include "entry/life_log.h"
#include "entry/object_store.h"
#include "entry/path_rules.h"
#include "entry/runtime.h"
#include "instance/instance.h"
#include "session/session.h"

namespace tavrel {
namespace {

// Stops at the first NUL or after capacity bytes, whichever comes first. A fixed-size name array
// filled completely without a terminator still gives a bounded string: with capacity 64 and 64
// non-NUL bytes, the result has 64 characters.
std::string BoundedString(const char* text, size_t capacity) {
  return std::string(text, strnlen(text, capacity));
}

// ---- action sets ----

XRAPI_ATTR XrResult XRAPI_CALL TavCreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info,
                                                  XrActionSet* out) {
  // Every entry in this file turns any exception, such as a failed allocation, into
  // XR_ERROR_RUNTIME_FAILURE, so none crosses the C calling boundary.
  try {
    // Every entry here takes this one mutex, which serializes all reads and writes of the shared
    // store: sets, actions, suggested bindings and attachment state.
    std::lock_guard lock(Store().action_mutex);
    // The handle is checked before the create info, so a bad instance reports HANDLE_INVALID even
    // when info is also null.
    if (Runtime::FromHandle<Instance>(instance) == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (info == nullptr || out == nullptr || info->type != XR_TYPE_ACTION_SET_CREATE_INFO) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    std::string name = BoundedString(info->actionSetName, XR_MAX_ACTION_SET_NAME_SIZE);
    std::string localized = BoundedString(info->localizedActionSetName, XR_MAX_LOCALIZED_ACTION_SET_NAME_SIZE);
    // An empty name is reported before an empty localized name, and both before the path-format
    // check.
    if (name.empty()) return XR_ERROR_NAME_INVALID;
    if (localized.empty()) return XR_ERROR_LOCALIZED_NAME_INVALID;
    if (!IsValidSingleLevelPathName(name.c_str())) return XR_ERROR_PATH_FORMAT_INVALID;
    // Retired sets are skipped, so the names of a destroyed set can be reused. Within each set the
    // name is compared first, so a set matching on both reports NAME_DUPLICATED.
    for (const auto& object : Store().action_sets) {
      auto* set = static_cast<ActionSetState*>(object.get());
      if (set->Retired()) continue;
      if (set->Name() == name) return XR_ERROR_NAME_DUPLICATED;
      if (set->LocalizedName() == localized) return XR_ERROR_LOCALIZED_NAME_DUPLICATED;
    }
    auto set = std::make_unique<ActionSetState>(name, localized, info->priority);
    *out = set->XrHandle();
    // The store owns the set from here. Destroying it only marks it retired, and nothing in this
    // file removes it from the list.
    Store().action_sets.push_back(std::move(set));
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavDestroyActionSet(XrActionSet handle) {
  try {
    std::lock_guard lock(Store().action_mutex);
    ActionSetState* set = FindActionSet(handle);
    if (set == nullptr) return XR_ERROR_HANDLE_INVALID;
    auto& attached = Store().attached_action_sets;
    // The erase-remove removes every occurrence of the handle from the attached list.
    // action_sets_attached is left as it was.
    attached.erase(std::remove(attached.begin(), attached.end(), handle), attached.end());
    // The set's action handles go with it; their states stay for the action
    // spaces made from them.
    for (const auto& object : Store().actions) {
      auto* action = static_cast<ActionState*>(object.get());
      if (action->OwningSet() == handle) action->Retire();
    }
    // The set is retired after all of its actions.
    set->Retire();
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// ---- actions ----

XrResult CheckSubactionPaths(const XrActionCreateInfo* info, std::vector<XrPath>* paths) {
  // A nonzero count with a null array is rejected before the loop reads it. A zero count passes
  // with no paths, whatever the pointer.
  if (info->countSubactionPaths > 0 && info->subactionPaths == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
    XrPath path = info->subactionPaths[i];
    std::string text = Runtime::Get().GetPathString(path);
    // An empty string back from the path table is treated as an unknown path, PATH_INVALID. Only
    // the three user paths below are accepted.
    if (text.empty()) return XR_ERROR_PATH_INVALID;
    if (text != "/user/hand/left" && text != "/user/hand/right" && text != "/user/gamepad") {
      return XR_ERROR_PATH_UNSUPPORTED;
    }
    // A repeated path fails as PATH_UNSUPPORTED: {left, right, left} fails at the third entry. The
    // accepted paths keep the caller's order.
    if (std::find(paths->begin(), paths->end(), path) != paths->end()) return XR_ERROR_PATH_UNSUPPORTED;
    paths->push_back(path);
  }
  return XR_SUCCESS;
}

// Only these five core types pass. Any other value gives VALIDATION_FAILURE in TavCreateAction.
bool IsKnownActionType(XrActionType type) {
  return type == XR_ACTION_TYPE_BOOLEAN_INPUT || type == XR_ACTION_TYPE_FLOAT_INPUT ||
         type == XR_ACTION_TYPE_VECTOR2F_INPUT || type == XR_ACTION_TYPE_POSE_INPUT ||
         type == XR_ACTION_TYPE_VIBRATION_OUTPUT;
}

XRAPI_ATTR XrResult XRAPI_CALL TavCreateAction(XrActionSet set_handle, const XrActionCreateInfo* info,
                                               XrAction* out) {
  try {
    std::lock_guard lock(Store().action_mutex);
    if (FindActionSet(set_handle) == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (info == nullptr || out == nullptr || info->type != XR_TYPE_ACTION_CREATE_INFO) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    if (!IsKnownActionType(info->actionType)) return XR_ERROR_VALIDATION_FAILURE;
    // An attached set takes no new actions. This is checked before the names are looked at.
    if (IsActionSetAttached(set_handle)) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    std::string name = BoundedString(info->actionName, XR_MAX_ACTION_NAME_SIZE);
    std::string localized = BoundedString(info->localizedActionName, XR_MAX_LOCALIZED_ACTION_NAME_SIZE);
    if (name.empty()) return XR_ERROR_NAME_INVALID;
    if (localized.empty()) return XR_ERROR_LOCALIZED_NAME_INVALID;
    if (!IsValidSingleLevelPathName(name.c_str())) return XR_ERROR_PATH_FORMAT_INVALID;
    // Duplicates are searched only among unretired actions of the same set, so two sets may each
    // hold an action of one name.
    for (const auto& object : Store().actions) {
      auto* action = static_cast<ActionState*>(object.get());
      if (action->OwningSet() != set_handle || action->Retired()) continue;
      if (action->Name() == name) return XR_ERROR_NAME_DUPLICATED;
      if (action->LocalizedName() == localized) return XR_ERROR_LOCALIZED_NAME_DUPLICATED;
    }
    std::vector<XrPath> paths;
    // Subaction paths are checked last, so name errors take precedence over path errors.
    if (XrResult r = CheckSubactionPaths(info, &paths); r != XR_SUCCESS) return r;
    auto action = std::make_unique<ActionState>(set_handle, name, localized, info->actionType, std::move(paths));
    *out = action->XrHandle();
    Store().actions.push_back(std::move(action));
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavDestroyAction(XrAction handle) {
  try {
    std::lock_guard lock(Store().action_mutex);
    ActionState* action = FindAction(handle);
    if (action == nullptr) return XR_ERROR_HANDLE_INVALID;
    // Only the action is retired. Its set and any bindings that name it stay as they are.
    action->Retire();
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// ---- suggested bindings and attachment ----

XRAPI_ATTR XrResult XRAPI_CALL TavSuggestInteractionProfileBindings(
    XrInstance instance_handle, const XrInteractionProfileSuggestedBinding* suggested) {
  try {
    std::lock_guard lock(Store().action_mutex);
    Instance* instance = Runtime::FromHandle<Instance>(instance_handle);
    // Unlike the other entries, a null or unknown instance here reports VALIDATION_FAILURE, not
    // HANDLE_INVALID.
    if (instance == nullptr || suggested == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    std::string profile = Runtime::Get().GetPathString(suggested->interactionProfile);
    static std::atomic<int> diag_calls{0};
    // fetch_add returns the earlier count, so only the first 24 calls in the process are logged.
    // The profile string is looked up before validation because the log line uses it.
    if (diag_calls.fetch_add(1) < 24) {
      kest::DiagLog("kest-ST2n-g suggest", fmt::format("app suggested {} bindings for profile '{}'",
                                                       suggested->countSuggestedBindings, profile));
    }
    // A list of zero bindings is rejected, as is a null array.
    if (suggested->type != XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING || suggested->countSuggestedBindings == 0 ||
        suggested->suggestedBindings == nullptr) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    // Suggestions are refused once anything is attached, because attachment is the point where
    // they are fixed.
    if (Store().action_sets_attached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    if (profile.empty()) return XR_ERROR_PATH_INVALID;
    if (!IsKnownInteractionProfile(*instance, profile)) return XR_ERROR_PATH_UNSUPPORTED;
    std::vector<SuggestedBinding> accepted;
    for (uint32_t i = 0; i < suggested->countSuggestedBindings; ++i) {
      const XrActionSuggestedBinding& s = suggested->suggestedBindings[i];
      // Any bad entry fails the whole call before the store is written. A list stored earlier for
      // this profile then stays as it was.
      if (FindAction(s.action) == nullptr) return XR_ERROR_HANDLE_INVALID;
      std::string binding = Runtime::Get().GetPathString(s.binding);
      if (binding.empty()) return XR_ERROR_PATH_INVALID;
      if (!IsBindingAccepted(*instance, profile, binding)) return XR_ERROR_PATH_UNSUPPORTED;
      accepted.push_back(SuggestedBinding{s.action, s.binding});
      spdlog::debug("Tavrel: Binding {} -> {}", Runtime::HandleValue(s.action), binding);
    }
    // Keyed by the profile XrPath. A later call for the same profile replaces the list rather than
    // adding to it.
    Store().suggested_bindings[suggested->interactionProfile] = std::move(accepted);
    spdlog::info("Tavrel: Stored {} bindings for profile {}", suggested->countSuggestedBindings, profile);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavAttachSessionActionSets(XrSession session,
                                                          const XrSessionActionSetsAttachInfo* info) {
  try {
    std::lock_guard lock(Store().action_mutex);
    if (Runtime::FromHandle<Session>(session) == nullptr) return XR_ERROR_HANDLE_INVALID;
    // At least one set is required.
    if (info == nullptr || info->countActionSets == 0 || info->actionSets == nullptr) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    // Attachment is one-shot. Nothing in this file clears the flag, so a second call fails
    // whatever session it names.
    if (Store().action_sets_attached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    auto& attached = Store().attached_action_sets;
    attached.clear();
    for (uint32_t i = 0; i < info->countActionSets; ++i) {
      if (FindActionSet(info->actionSets[i]) == nullptr) {
        // On an unknown handle the partial list is emptied and the flag stays false, so a failed
        // call leaves nothing attached. A handle given twice is pushed twice.
        attached.clear();
        return XR_ERROR_HANDLE_INVALID;
      }
      attached.push_back(info->actionSets[i]);
    }
    Store().action_sets_attached = true;
    spdlog::info("Tavrel: Attached {} action sets", info->countActionSets);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// ---- interaction profile and sync ----

int HandOfTopLevelPath(XrPath path, XrResult* error) {
  // Only the two hand paths map to an index, 0 for left and 1 for right. An unknown XrPath sets
  // PATH_INVALID, and any other known path, such as /user/gamepad, sets PATH_UNSUPPORTED. Both
  // return -1.
  std::string text = Runtime::Get().GetPathString(path);
  if (text.empty()) {
    *error = XR_ERROR_PATH_INVALID;
    return -1;
  }
  if (text == "/user/hand/left") return 0;
  if (text == "/user/hand/right") return 1;
  *error = XR_ERROR_PATH_UNSUPPORTED;
  return -1;
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetCurrentInteractionProfile(XrSession handle, XrPath top_level,
                                                               XrInteractionProfileState* state) {
  try {
    std::lock_guard lock(Store().action_mutex);
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (state == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    // The profile can be queried only after attachment. The top-level path is examined after that.
    if (!Store().action_sets_attached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    XrResult error = XR_SUCCESS;
    int hand = HandOfTopLevelPath(top_level, &error);
    // The error comes back through the out-parameter, because the return value carries the hand
    // index.
    if (hand < 0) return error;
    state->interactionProfile = CurrentInteractionProfileFor(*session, hand);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavSyncActions(XrSession handle, const XrActionsSyncInfo* info) {
  try {
    std::lock_guard lock(Store().action_mutex);
    // The clock starts before the session lookup. The duration is recorded only when SyncActions
    // returns, not on an early return or an exception.
    auto start = std::chrono::steady_clock::now();
    Session* session = Runtime::FromHandle<Session>(handle);
    // Here a null session handle reports VALIDATION_FAILURE, the same as a null info.
    if (info == nullptr || session == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    XrResult result = SyncActions(*session, info);
    KestNoteEntryDuration(
        "sync", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return result;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// ---- state queries ----

void NoteEngineRead(const ActionState& action, const char* type, float value, bool active) {
  // Reads that are inactive or below 0.05 in magnitude are ignored and not remembered, so the same
  // action can still be logged by a later, larger read.
  if (!active || std::fabs(value) < 0.05f) return;
  // This mutex is its own, apart from the action mutex, so the set of seen pairs has its own
  // guard.
  static std::mutex mutex;
  static std::set<std::pair<uint64_t, std::string>> seen;
  {
    std::lock_guard lock(mutex);
    // insert reports false when this action handle and type pair was logged before, so each pair
    // is logged at most once. The set is never trimmed.
    if (!seen.insert({action.Handle(), type}).second) return;
  }
  kest::DiagLog("kest-ST2n-aa", fmt::format("engine read {} action '{}' = {:.2f} (active)", type, action.Name(), value));
}

XrResult QueryState(XrSession session, const XrActionStateGetInfo* info, XrActionType type,
                    ActionState::SubactionData* state, ActionState** action_out) {
  // Shared by the four state getters. It checks the session and info, lets ValidateActionQuery
  // match the action against the expected type and subaction path, and then returns the action's
  // combined data for that path along with the action.
  if (Runtime::FromHandle<Session>(session) == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  Session* s = nullptr;
  ActionState* action = nullptr;
  if (XrResult r = ValidateActionQuery(session, info->action, info->subactionPath, type, &s, &action); r != XR_SUCCESS) {
    return r;
  }
  *state = action->CombinedState(info->subactionPath);
  *action_out = action;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetActionStateBoolean(XrSession session, const XrActionStateGetInfo* info,
                                                        XrActionStateBoolean* out) {
  try {
    std::lock_guard lock(Store().action_mutex);
    // out is checked before the session and info, so a null out reports VALIDATION_FAILURE even
    // with a bad session.
    if (out == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    ActionState::SubactionData d;
    ActionState* action = nullptr;
    if (XrResult r = QueryState(session, info, XR_ACTION_TYPE_BOOLEAN_INPUT, &d, &action); r != XR_SUCCESS) return r;
    out->currentState = d.boolean_state ? XR_TRUE : XR_FALSE;
    out->changedSinceLastSync = d.boolean_changed ? XR_TRUE : XR_FALSE;
    out->lastChangeTime = d.last_change_time;
    out->isActive = d.active ? XR_TRUE : XR_FALSE;
    // The boolean is logged as 1.0 or 0.0, so only a true, active state is ever noted.
    NoteEngineRead(*action, "bool", d.boolean_state ? 1.0f : 0.0f, d.active);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetActionStateFloat(XrSession session, const XrActionStateGetInfo* info,
                                                      XrActionStateFloat* out) {
  try {
    std::lock_guard lock(Store().action_mutex);
    if (out == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    ActionState::SubactionData d;
    ActionState* action = nullptr;
    if (XrResult r = QueryState(session, info, XR_ACTION_TYPE_FLOAT_INPUT, &d, &action); r != XR_SUCCESS) return r;
    out->currentState = d.float_state;
    out->changedSinceLastSync = d.float_changed ? XR_TRUE : XR_FALSE;
    out->lastChangeTime = d.last_change_time;
    out->isActive = d.active ? XR_TRUE : XR_FALSE;
    NoteEngineRead(*action, "float", d.float_state, d.active);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetActionStateVector2f(XrSession session, const XrActionStateGetInfo* info,
                                                         XrActionStateVector2f* out) {
  try {
    std::lock_guard lock(Store().action_mutex);
    if (out == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    ActionState::SubactionData d;
    ActionState* action = nullptr;
    if (XrResult r = QueryState(session, info, XR_ACTION_TYPE_VECTOR2F_INPUT, &d, &action); r != XR_SUCCESS) return r;
    // Vector reads are returned without the diagnostic note.
    out->currentState = d.vector_state;
    out->changedSinceLastSync = d.vector_changed ? XR_TRUE : XR_FALSE;
    out->lastChangeTime = d.last_change_time;
    out->isActive = d.active ? XR_TRUE : XR_FALSE;
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetActionStatePose(XrSession session, const XrActionStateGetInfo* info,
                                                     XrActionStatePose* out) {
  try {
    std::lock_guard lock(Store().action_mutex);
    if (out == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    ActionState::SubactionData d;
    ActionState* action = nullptr;
    if (XrResult r = QueryState(session, info, XR_ACTION_TYPE_POSE_INPUT, &d, &action); r != XR_SUCCESS) return r;
    // Only isActive is written, from pose_active. The other fields of out are not touched.
    out->isActive = d.pose_active ? XR_TRUE : XR_FALSE;
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// ---- bound sources and localized names ----

XRAPI_ATTR XrResult XRAPI_CALL TavEnumerateBoundSourcesForAction(XrSession session,
                                                                 const XrBoundSourcesForActionEnumerateInfo* info,
                                                                 uint32_t capacity, uint32_t* count, XrPath* sources) {
  try {
    std::lock_guard lock(Store().action_mutex);
    if (Runtime::FromHandle<Session>(session) == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (info == nullptr || count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    ActionState* action = FindAction(info->action);
    if (action == nullptr) return XR_ERROR_HANDLE_INVALID;
    // Both the global flag and the owning set's presence in the attached list are required.
    if (!Store().action_sets_attached || !IsActionSetAttached(action->OwningSet())) {
      return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    }
    std::vector<XrPath> bound = action->GetBoundSources();
    *count = static_cast<uint32_t>(bound.size());
    // This is the two-call pattern. Capacity 0 only reports the count, and sources may then be
    // null.
    if (capacity == 0) return XR_SUCCESS;
    // count is already written, so with 3 bound sources and capacity 2 the caller gets
    // SIZE_INSUFFICIENT and count 3 to retry with.
    if (capacity < bound.size()) return XR_ERROR_SIZE_INSUFFICIENT;
    if (sources == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    std::copy(bound.begin(), bound.end(), sources);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Exact-match search of a fixed table. Two paths map to the same display name, and any unlisted
// path gives "Unknown Profile".
const char* ProfileDisplayName(const std::string& profile) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"/interaction_profiles/khr/simple_controller", "Khronos Simple Controller"},
      {"/interaction_profiles/oculus/touch_controller", "Oculus Touch Controller"},
      {"/interaction_profiles/meta/touch_controller_quest_1_rift_s", "Meta Quest 1/Rift S Touch Controller"},
      {"/interaction_profiles/meta/touch_controller_quest_2", "Meta Quest 2 Touch Controller"},
      {"/interaction_profiles/meta/touch_plus_controller", "Meta Touch Plus Controller"},
      {"/interaction_profiles/meta/touch_controller_plus", "Meta Touch Plus Controller"},
      {"/interaction_profiles/bytedance/pico_neo3_controller", "PICO Neo3 Controller"},
      {"/interaction_profiles/bytedance/pico4_controller", "PICO 4 Controller"},
      {"/interaction_profiles/ext/hand_interaction_ext", "EXT Hand Interaction"},
  };
  for (const auto& [path, name] : kNames) {
    if (profile == path) return name;
  }
  return "Unknown Profile";
}

// Exact match only, with several components collapsing to one name: trigger/value and
// trigger/click both give "Trigger".
const char* ComponentDisplayName(const std::string& c) {
  if (c == "aim/pose") return "Aim Pose";
  if (c == "grip/pose") return "Grip Pose";
  if (c == "menu/click") return "Menu";
  if (c == "select/click" || c == "select/value") return "Select";
  if (c == "trigger/value" || c == "trigger/click") return "Trigger";
  if (c == "squeeze/value") return "Squeeze";
  if (c == "thumbstick" || c == "thumbstick/x" || c == "thumbstick/y") return "Thumbstick";
  if (c == "a/click" || c == "x/click") return "Primary Button";
  if (c == "b/click" || c == "y/click") return "Secondary Button";
  if (c == "pinch_ext/pose" || c == "pinch_ext/value") return "Pinch";
  if (c == "poke_ext/pose") return "Poke";
  if (c == "grasp_ext/value") return "Grasp";
  if (c == "aim_activate_ext/value") return "Aim Activate";
  return "Unknown Component";
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetInputSourceLocalizedName(XrSession handle,
                                                              const XrInputSourceLocalizedNameGetInfo* info,
                                                              uint32_t capacity, uint32_t* count, char* buffer) {
  try {
    std::lock_guard lock(Store().action_mutex);
    // info and count are checked before the session handle, an order that differs from the other
    // entries.
    if (info == nullptr || count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (!Store().action_sets_attached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    constexpr XrInputSourceLocalizedNameFlags kAllComponents = XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT |
                                                               XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT |
                                                               XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT;
    // whichComponents must hold at least one bit and no bits other than the three known ones.
    if (info->whichComponents == 0 || (info->whichComponents & ~kAllComponents) != 0) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    std::string source = Runtime::Get().GetPathString(info->sourcePath);
    if (source.empty()) return XR_ERROR_PATH_INVALID;
    std::vector<std::string> parts;
    if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT) {
      // A substring search, so any source path containing a hand path counts for that hand.
      parts.push_back(source.find("/user/hand/left") != std::string::npos    ? "Left Hand"
                      : source.find("/user/hand/right") != std::string::npos ? "Right Hand"
                                                                             : "Unknown User");
    }
    if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT) {
      // Any source that is not the right hand, including non-hand paths, reads the left hand's
      // current profile.
      const int hand = source.find("/user/hand/right") != std::string::npos ? 1 : 0;
      parts.push_back(ProfileDisplayName(Runtime::Get().GetPathString(session->CurrentInteractionProfile(hand))));
    }
    if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT) {
      parts.push_back(ComponentDisplayName(InputComponentOf(source)));
    }
    std::string name;
    // Parts are joined with single spaces in fixed order: user, profile, component. All three bits
    // for a right-hand trigger path give "Right Hand <profile name> Trigger".
    for (const std::string& part : parts) name += (name.empty() ? "" : " ") + part;
    if (name.empty()) name = "Unknown Source";
    *count = static_cast<uint32_t>(name.size() + 1);
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < name.size() + 1) return XR_ERROR_SIZE_INSUFFICIENT;
    if (buffer == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    // The same two-call pattern as the bound-source enumeration. The copy includes the NUL.
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Pairs each OpenXR command name with its handler, cast to a generic function pointer, for the
// dispatcher to look up by name.
const DispatchEntry kEntries[] = {
    {"xrCreateActionSet", AsVoidFunction(&TavCreateActionSet), nullptr, false},
    {"xrDestroyActionSet", AsVoidFunction(&TavDestroyActionSet), nullptr, false},
    {"xrCreateAction", AsVoidFunction(&TavCreateAction), nullptr, false},
    {"xrDestroyAction", AsVoidFunction(&TavDestroyAction), nullptr, false},
    {"xrSuggestInteractionProfileBindings", AsVoidFunction(&TavSuggestInteractionProfileBindings), nullptr, false},
    {"xrAttachSessionActionSets", AsVoidFunction(&TavAttachSessionActionSets), nullptr, false},
    {"xrGetCurrentInteractionProfile", AsVoidFunction(&TavGetCurrentInteractionProfile), nullptr, false},
    {"xrSyncActions", AsVoidFunction(&TavSyncActions), nullptr, false},
    {"xrGetActionStateBoolean", AsVoidFunction(&TavGetActionStateBoolean), nullptr, false},
    {"xrGetActionStateFloat", AsVoidFunction(&TavGetActionStateFloat), nullptr, false},
    {"xrGetActionStateVector2f", AsVoidFunction(&TavGetActionStateVector2f), nullptr, false},
    {"xrGetActionStatePose", AsVoidFunction(&TavGetActionStatePose), nullptr, false},
    {"xrEnumerateBoundSourcesForAction", AsVoidFunction(&TavEnumerateBoundSourcesForAction), nullptr, false},
    {"xrGetInputSourceLocalizedName", AsVoidFunction(&TavGetInputSourceLocalizedName), nullptr, false},
};

}  // namespace

// A span over a static array, so it stays valid for the life of the program.
std::span<const DispatchEntry> ActionDispatchEntries() { return kEntries; }

}  // namespace tavrel
