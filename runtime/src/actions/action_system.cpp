#include "actions/action_system.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "actions/action_set_state.h"
#include "actions/action_state.h"
#include "actions/binding_rules.h"
#include "config/diag_log.h"
#include "entry/object_store.h"
#include "entry/runtime.h"
#include "input/input_manager.h"
#include "instance/instance.h"
#include "session/session.h"

namespace tavrel {
namespace {

const char* HandPath(int hand) { return hand == 0 ? "/user/hand/left" : "/user/hand/right"; }

std::mutex g_answered_mutex;
std::set<std::string>& AnsweredComponents() {
  static std::set<std::string> answered;
  return answered;
}

void NoteAnswer(int hand, const std::string& component, float value, const std::string& profile) {
  std::string key = fmt::format("{}|{}", hand, component);
  {
    std::lock_guard lock(g_answered_mutex);
    if (!AnsweredComponents().insert(key).second) return;
  }
  kest::DiagLog("kest-ST2n-v answered", fmt::format("{} '{}' -> {:.2f}  (profile {})", hand == 0 ? "left" : "right",
                                                    component, value, profile));
}

// Adds one binding's answer to the aggregate of its action and subaction key.
void Contribute(InputManager& input, const ActionState& action, const ResolvedBinding& b, int hand,
                AggregatedActionState* agg) {
  const int priority = b.profile == InputManager::kHandInteractionProfile ? 1 : 2;
  if (priority < agg->priority) return;
  if (priority > agg->priority) {
    *agg = AggregatedActionState{};
    agg->priority = priority;
  }
  agg->active = true;
  agg->bound_sources.push_back(b.binding);
  const auto h = static_cast<InputManager::Hand>(hand);
  switch (action.Type()) {
    case XR_ACTION_TYPE_BOOLEAN_INPUT: {
      bool value = input.GetBooleanComponentForProfile(h, b.component, b.profile);
      agg->boolean_value = agg->boolean_value || value;
      NoteAnswer(hand, b.component, value ? 1.0f : 0.0f, b.profile);
      break;
    }
    case XR_ACTION_TYPE_FLOAT_INPUT: {
      float value = input.GetFloatComponentForProfile(h, b.component, b.profile);
      if (std::fabs(value) > std::fabs(agg->float_value)) agg->float_value = value;
      NoteAnswer(hand, b.component, value, b.profile);
      break;
    }
    case XR_ACTION_TYPE_VECTOR2F_INPUT: {
      XrVector2f value = input.GetVector2fComponentForProfile(h, b.component, b.profile);
      if (std::fabs(value.x) > std::fabs(agg->vector_value.x) || std::fabs(value.y) > std::fabs(agg->vector_value.y)) {
        agg->vector_value = value;
      }
      NoteAnswer(hand, b.component, value.x, b.profile);
      break;
    }
    case XR_ACTION_TYPE_POSE_INPUT:
      agg->pose_active = true;
      if (agg->pose_binding == XR_NULL_PATH) {
        agg->pose_binding = b.binding;
        agg->pose_profile = b.profile;
      }
      break;
    default:
      break;
  }
}

}  // namespace

ActionState* FindAction(XrAction action) { return Runtime::FromHandle<ActionState>(action); }
ActionSetState* FindActionSet(XrActionSet set) { return Runtime::FromHandle<ActionSetState>(set); }

bool IsActionSetAttached(XrActionSet set) {
  const auto& attached = Store().attached_action_sets;
  return Store().action_sets_attached && std::find(attached.begin(), attached.end(), set) != attached.end();
}

std::vector<ResolvedBinding> ResolvedBindingsForProfile(XrPath profile) {
  std::vector<ResolvedBinding> out;
  auto it = Store().suggested_bindings.find(profile);
  if (it == Store().suggested_bindings.end()) return out;
  std::string profile_text = Runtime::Get().GetPathString(profile);
  for (const SuggestedBinding& s : it->second) {
    ResolvedBinding b;
    b.action = s.action;
    b.binding = s.binding;
    b.binding_text = Runtime::Get().GetPathString(s.binding);
    b.profile = profile_text;
    if (auto parts = SplitBindingPath(b.binding_text)) {
      b.top_level = parts->top_level;
      if (!parts->output) b.component = parts->component;
    }
    out.push_back(std::move(b));
  }
  return out;
}

XrResult ValidateActionQuery(XrSession session_handle, XrAction action_handle, XrPath subaction_path,
                             XrActionType type, Session** session_out, ActionState** action_out) {
  Session* session = Runtime::FromHandle<Session>(session_handle);
  if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
  ActionState* action = FindAction(action_handle);
  if (action == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (!Store().action_sets_attached || !IsActionSetAttached(action->OwningSet())) {
    return XR_ERROR_ACTIONSET_NOT_ATTACHED;
  }
  if (subaction_path != XR_NULL_PATH) {
    if (Runtime::Get().GetPathString(subaction_path).empty()) return XR_ERROR_PATH_INVALID;
    if (!action->HasSubactionPath(subaction_path)) return XR_ERROR_PATH_UNSUPPORTED;
  }
  if (action->Type() != type) return XR_ERROR_ACTION_TYPE_MISMATCH;
  *session_out = session;
  *action_out = action;
  return XR_SUCCESS;
}

XrResult SyncActions(Session& session, const XrActionsSyncInfo* info) {
  if (!Store().action_sets_attached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
  std::vector<XrActionSet> active_sets;
  if (info->countActiveActionSets > 0 && info->activeActionSets != nullptr) {
    for (uint32_t i = 0; i < info->countActiveActionSets; ++i) {
      active_sets.push_back(info->activeActionSets[i].actionSet);
    }
  } else {
    active_sets = Store().attached_action_sets;
  }
  auto is_active_set = [&](XrActionSet set) {
    return std::find(active_sets.begin(), active_sets.end(), set) != active_sets.end();
  };

  InputManager& input = session.Input();
  const bool receiver = input.HasTrackingReceiver();
  std::map<std::pair<XrAction, XrPath>, AggregatedActionState> aggregates;
  std::string reported[2];
  for (int hand = 0; receiver && hand < 2; ++hand) {
    XrPath profile = ChooseInteractionProfile(session, hand);
    if (profile != XR_NULL_PATH) reported[hand] = Runtime::Get().GetPathString(profile);
  }
  for (int hand = 0; hand < 2; ++hand) {
    const auto h = static_cast<InputManager::Hand>(hand);
    std::vector<std::string> order = input.GetActiveInteractionProfiles(h);
    std::vector<XrPath> profiles;
    for (const std::string& text : order) {
      XrPath path = XR_NULL_PATH;
      if (Runtime::Get().StringToPath(text.c_str(), &path) == XR_SUCCESS) profiles.push_back(path);
    }
    for (const auto& [path, bindings] : Store().suggested_bindings) {
      if (!bindings.empty() && std::find(profiles.begin(), profiles.end(), path) == profiles.end()) {
        profiles.push_back(path);
      }
    }
    for (XrPath profile : profiles) {
      for (const ResolvedBinding& b : ResolvedBindingsForProfile(profile)) {
        if (b.top_level != HandPath(hand)) continue;
        ActionState* action = FindAction(b.action);
        if (action == nullptr || !is_active_set(action->OwningSet())) continue;
        // Actions with subaction paths keep one state per top-level path.
        XrPath subaction = XR_NULL_PATH;
        if (!action->SubactionPaths().empty()) Runtime::Get().StringToPath(b.top_level.c_str(), &subaction);
        const int queried = b.binding_text.find("/user/hand/right") != std::string::npos ? 1 : 0;
        const auto qh = static_cast<InputManager::Hand>(queried);
        const bool hand_profile = b.profile == InputManager::kHandInteractionProfile;
        if (receiver && !hand_profile) {
          // The client's own profile, or the one the application is told is
          // current in its place (an instance that does not know the client's
          // profile is offered the generic touch controller instead).
          std::string hand_current = input.GetCurrentInteractionProfile(qh);
          if (!hand_current.empty() && hand_current != b.profile && b.profile != reported[queried]) continue;
        }
        if (receiver) {
          if (hand_profile ? !input.IsHandTrackingActive(qh) : !input.IsControllerTrackingActive(qh)) continue;
        } else if (!input.IsInputDeviceActive(qh)) {
          continue;
        }
        Contribute(input, *action, b, queried, &aggregates[{b.action, subaction}]);
      }
    }
  }

  const XrTime now = session.GetCurrentTime();
  for (const auto& object : Store().actions) {
    auto* action = static_cast<ActionState*>(object.get());
    if (!is_active_set(action->OwningSet())) continue;
    for (XrPath path : action->GetResolvedSubactionPaths()) {
      auto it = aggregates.find({action->XrHandle(), path});
      action->ApplySyncState(path, it == aggregates.end() ? nullptr : &it->second, now);
    }
  }
  return XR_SUCCESS;
}

XrPath ChooseInteractionProfile(Session& session, int hand) {
  InputManager& input = session.Input();
  const auto h = static_cast<InputManager::Hand>(hand);
  std::vector<std::string> candidates = input.GetCurrentInteractionProfileCandidates(h);
  if (input.IsControllerTrackingActive(h)) candidates.push_back(InputManager::kTouchControllerProfile);
  const Instance& instance = *session.OwningInstance();
  XrPath chosen = XR_NULL_PATH, first_known = XR_NULL_PATH;
  size_t best = 0;
  for (const std::string& candidate : candidates) {
    if (candidate.empty() || !IsKnownInteractionProfile(instance, candidate)) continue;
    XrPath path = XR_NULL_PATH;
    if (Runtime::Get().StringToPath(candidate.c_str(), &path) != XR_SUCCESS) continue;
    if (first_known == XR_NULL_PATH) first_known = path;
    size_t count = 0;
    for (const ResolvedBinding& b : ResolvedBindingsForProfile(path)) {
      if (b.top_level == HandPath(hand)) ++count;
    }
    if (count > best) {
      best = count;
      chosen = path;
    }
  }
  return chosen != XR_NULL_PATH ? chosen : first_known;
}

XrPath CurrentInteractionProfileFor(Session& session, int hand) {
  const XrPath answer = ChooseInteractionProfile(session, hand);
  static std::mutex logged_mutex;
  static XrPath last_logged[2] = {~XrPath{0}, ~XrPath{0}};
  std::lock_guard lock(logged_mutex);
  if (last_logged[hand] != answer) {
    last_logged[hand] = answer;
    std::string text = answer == XR_NULL_PATH ? "NONE" : Runtime::Get().GetPathString(answer);
    kest::DiagLog("kest-ST2n-g profile", fmt::format("app asked {} -> '{}'", HandPath(hand), text));
  }
  return answer;
}

}  // namespace tavrel
