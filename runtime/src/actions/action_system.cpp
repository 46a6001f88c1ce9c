/*
 * Turns the application's suggested bindings into per-action state at each xrSyncActions call.
 * SyncActions first resolves which sets the call lists (SyncedSets), then picks each hand's
 * current profile with ChooseInteractionProfile, and expands that profile's suggestions into live
 * bindings filtered by hand, attachment, source type and subaction path. Only on a focused session
 * are device readings folded into one aggregate per action and subaction path, through Aggregate
 * and Contribute. Every attached action then receives its aggregate, or none, plus its bound
 * source paths, and a profile-changed event is queued last when either hand's profile moved.
 */
#include "actions/action_system.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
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

// Hand index 0 maps to the left path; any other value, not only 1, maps to the right.
const char* HandPath(int hand) { return hand == 0 ? "/user/hand/left" : "/user/hand/right"; }

std::mutex g_answered_mutex;
// The set lives as a function-local static, so it exists on first use and is shared by every
// session for the life of the process; g_answered_mutex guards it.
std::set<std::string>& AnsweredComponents() {
  static std::set<std::string> answered;
  return answered;
}

// Writes one diagnostics line the first time a hand and component pair produces an answer, keyed
// like "1|trigger/value". Later answers for the same key are dropped even when their value or
// profile differs, because insert reports the key as already present. Only the insertion is under
// the lock; the logging happens outside it.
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
  // Hand-interaction bindings rank 1 and every other profile ranks 2. A lower rank than the
  // aggregate's returns without touching it, and a higher rank resets the aggregate before filling
  // it. As a result, a controller binding discards hand-interaction answers already folded in.
  const int priority = b.profile == InputManager::kHandInteractionProfile ? 1 : 2;
  if (priority < agg->priority) return;
  if (priority > agg->priority) {
    *agg = AggregatedActionState{};
    agg->priority = priority;
  }
  // Any binding that gets this far marks the state active, even when its reading is false or zero.
  agg->active = true;
  const auto h = static_cast<InputManager::Hand>(hand);
  switch (action.Type()) {
    case XR_ACTION_TYPE_BOOLEAN_INPUT: {
      bool value = input.GetBooleanComponentForProfile(h, b.component, b.profile);
      // Booleans combine with OR, so one pressed binding makes the action true.
      agg->boolean_value = agg->boolean_value || value;
      NoteAnswer(hand, b.component, value ? 1.0f : 0.0f, b.profile);
      break;
    }
    case XR_ACTION_TYPE_FLOAT_INPUT: {
      float value = input.GetFloatComponentForProfile(h, b.component, b.profile);
      // Floats keep the reading of largest magnitude with its sign: readings 0.3 then -0.7 leave
      // -0.7.
      if (std::fabs(value) > std::fabs(agg->float_value)) agg->float_value = value;
      NoteAnswer(hand, b.component, value, b.profile);
      break;
    }
    case XR_ACTION_TYPE_VECTOR2F_INPUT: {
      XrVector2f value = input.GetVector2fComponentForProfile(h, b.component, b.profile);
      // The whole vector is replaced when either axis exceeds the stored one in magnitude. So
      // (0.9, 0) followed by (0.1, 0.5) ends as (0.1, 0.5), even though the new x is smaller.
      if (std::fabs(value.x) > std::fabs(agg->vector_value.x) || std::fabs(value.y) > std::fabs(agg->vector_value.y)) {
        agg->vector_value = value;
      }
      // Only the x axis reaches the diagnostics line.
      NoteAnswer(hand, b.component, value.x, b.profile);
      break;
    }
    case XR_ACTION_TYPE_POSE_INPUT:
      agg->pose_active = true;
      // Poses are not read here. The first binding at the winning rank supplies the pose path and
      // profile, and the null check keeps later ones from replacing it.
      if (agg->pose_binding == XR_NULL_PATH) {
        agg->pose_binding = b.binding;
        agg->pose_profile = b.profile;
      }
      break;
    default:
      break;
  }
}

// A binding that counts in this sync: from the hand's current profile, or
// from the hand-interaction profile while that hand is tracked.
struct LiveBinding {
  ResolvedBinding binding;
  int hand = 0;
  ActionState* action = nullptr;
  XrPath subaction = XR_NULL_PATH;  // the key of the action's state
};

// For each hand, the candidate profiles are the hand's current profile, if any, plus the
// hand-interaction profile while hand tracking is active and it is not already current. One hand
// can therefore contribute bindings from two profiles in the same sync.
std::vector<LiveBinding> LiveBindings(InputManager& input, const XrPath current[2]) {
  std::vector<LiveBinding> live;
  XrPath hand_profile = XR_NULL_PATH;
  // Looked up once per sync so it can be compared against each hand's current profile.
  Runtime::Get().StringToPath(InputManager::kHandInteractionProfile, &hand_profile);
  for (int hand = 0; hand < 2; ++hand) {
    std::vector<XrPath> profiles;
    if (current[hand] != XR_NULL_PATH) profiles.push_back(current[hand]);
    if (current[hand] != hand_profile && input.IsHandTrackingActive(static_cast<InputManager::Hand>(hand))) {
      profiles.push_back(hand_profile);
    }
    for (XrPath profile : profiles) {
      for (ResolvedBinding& b : ResolvedBindingsForProfile(profile)) {
        if (b.top_level != HandPath(hand)) continue;
        // FindActionObject also returns retired actions, so a destroyed action still in the store
        // keeps its bindings here.
        ActionState* action = FindActionObject(b.action);
        if (action == nullptr || !IsActionSetAttached(action->OwningSet())) continue;
        // A source that cannot be read as the action's type is not bound.
        if (!CanReadAs(action->Type(), b.component, b.output)) continue;
        // Actions with subaction paths keep one state per top-level path.
        XrPath subaction = XR_NULL_PATH;
        if (!action->SubactionPaths().empty()) {
          // The hand's top-level path becomes the state key. Actions without subaction paths keep
          // XR_NULL_PATH as their single key.
          Runtime::Get().StringToPath(b.top_level.c_str(), &subaction);
          if (!action->HasSubactionPath(subaction)) continue;
        }
        live.push_back(LiveBinding{std::move(b), hand, action, subaction});
      }
    }
  }
  return live;
}

// The physical input a binding reads: its path up to the component's
// identifier ("/user/hand/left/input/trigger" for ".../trigger/value").
std::string InputSourceOf(const ResolvedBinding& b) {
  // When the component has no '/', find returns npos and substr keeps the whole text: "thumbstick"
  // gives "/user/hand/left/input/thumbstick". An output, whose component is empty, gives
  // "<top-level>/output".
  const std::string identifier = b.component.substr(0, b.component.find('/'));
  return b.top_level + (b.component.empty() ? "/output" : "/input/" + identifier);
}

// Without a tracking receiver, only the generic device-active flag decides. With one,
// hand-interaction bindings need hand tracking and all other bindings need controller tracking, so
// a controller binding drops out while only the hands are tracked.
bool DeviceAnswers(InputManager& input, const LiveBinding& live) {
  const auto hand = static_cast<InputManager::Hand>(live.hand);
  if (!input.HasTrackingReceiver()) return input.IsInputDeviceActive(hand);
  return live.binding.profile == InputManager::kHandInteractionProfile ? input.IsHandTrackingActive(hand)
                                                                        : input.IsControllerTrackingActive(hand);
}

// A set synced for one top-level path, or for all (an empty path).
struct SyncedSet {
  XrActionSet set = XR_NULL_HANDLE;
  std::string top_level;
};

bool IsSyncedFor(const std::vector<SyncedSet>& synced, XrActionSet set, const std::string& top_level) {
  return std::any_of(synced.begin(), synced.end(), [&](const SyncedSet& s) {
    // An entry with an empty top_level matches every path; otherwise the binding's top-level text
    // must equal it exactly.
    return s.set == set && (s.top_level.empty() || s.top_level == top_level);
  });
}

// A subaction path names a set's hand only when one of its actions has it.
XrResult CheckActiveSubactionPath(XrActionSet set, XrPath path) {
  // A null path means the set is active for every top-level path.
  if (path == XR_NULL_PATH) return XR_SUCCESS;
  // A path that has no string is reported as invalid rather than unsupported.
  if (Runtime::Get().GetPathString(path).empty()) return XR_ERROR_PATH_INVALID;
  // Scans every stored action, not only those of this set, filtering by owning set.
  for (const auto& object : Store().actions) {
    const auto* action = static_cast<const ActionState*>(object.get());
    if (action->OwningSet() == set && action->HasSubactionPath(path)) return XR_SUCCESS;
  }
  return XR_ERROR_PATH_UNSUPPORTED;
}

// The sets an xrSyncActions call lists (all attached ones when it lists
// none), each with the top-level path it is active for.
XrResult SyncedSets(const XrActionsSyncInfo& info, std::vector<SyncedSet>* synced) {
  // An empty list syncs every attached set for all paths. SyncActions only reaches this case when
  // sets are attached.
  if (info.countActiveActionSets == 0) {
    for (XrActionSet set : Store().attached_action_sets) synced->push_back(SyncedSet{set, {}});
    return XR_SUCCESS;
  }
  for (uint32_t i = 0; i < info.countActiveActionSets; ++i) {
    const XrActiveActionSet& active = info.activeActionSets[i];
    // The first bad entry ends the call, and entries before it remain in synced. SyncActions
    // returns the error without using the list.
    if (FindActionSet(active.actionSet) == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (!IsActionSetAttached(active.actionSet)) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    if (XrResult r = CheckActiveSubactionPath(active.actionSet, active.subactionPath); r != XR_SUCCESS) return r;
    // The text is stored rather than the path, so IsSyncedFor can compare it with a binding's
    // top-level text.
    const std::string top_level =
        active.subactionPath == XR_NULL_PATH ? std::string() : Runtime::Get().GetPathString(active.subactionPath);
    synced->push_back(SyncedSet{active.actionSet, top_level});
  }
  return XR_SUCCESS;
}

// Sums up the live bindings of the synced sets. Where sets of different
// priority bind one input source, only the highest sets read it.
std::map<std::pair<XrAction, XrPath>, AggregatedActionState> Aggregate(
    InputManager& input, const std::vector<LiveBinding>& live, const std::vector<SyncedSet>& synced) {
  // Yields nullopt for a binding whose set is not synced for its top-level path; a set that no
  // longer resolves ranks 0.
  auto priority_of = [&](const LiveBinding& l) -> std::optional<uint32_t> {
    if (!IsSyncedFor(synced, l.action->OwningSet(), l.binding.top_level)) return std::nullopt;
    const ActionSetState* set = FindActionSet(l.action->OwningSet());
    return set == nullptr ? 0 : set->Priority();
  };
  // First pass: for each input source, the highest set priority among synced bindings that reach
  // it. Example: sets of priority 1 and 5 both binding /user/hand/left/input/trigger give that
  // source 5, so the priority-1 binding is skipped in the second pass.
  std::map<std::string, uint32_t> highest;
  for (const LiveBinding& l : live) {
    if (auto priority = priority_of(l)) {
      uint32_t& top = highest[InputSourceOf(l.binding)];
      top = std::max(top, *priority);
    }
  }
  std::map<std::pair<XrAction, XrPath>, AggregatedActionState> aggregates;
  for (const LiveBinding& l : live) {
    auto priority = priority_of(l);
    // The priority filter runs before the device check. A lower-priority set therefore does not
    // take over a source whose higher set's device is silent.
    if (!priority || *priority < highest[InputSourceOf(l.binding)] || !DeviceAnswers(input, l)) continue;
    // operator[] creates a default aggregate for the action handle and subaction key on its first
    // contribution.
    Contribute(input, *l.action, l.binding, l.hand, &aggregates[{l.binding.action, l.subaction}]);
  }
  return aggregates;
}

void QueueProfileChanged(Session& session, const XrPath current[2]) {
  // The event is built in a zeroed buffer, so every field past type and session is zero. It names
  // only the session; the application must query each hand itself.
  XrEventDataBuffer buffer{};
  auto* event = reinterpret_cast<XrEventDataInteractionProfileChanged*>(&buffer);
  event->type = XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED;
  event->session = session.XrHandle();
  session.OwningInstance()->PushEvent(buffer);
  kest::DiagLog("kest-ST2n-f", fmt::format("queued INTERACTION_PROFILE_CHANGED (left={} right={}) — app should now "
                                           "re-query xrGetCurrentInteractionProfile",
                                           current[0] != XR_NULL_PATH ? "active" : "none",
                                           current[1] != XR_NULL_PATH ? "active" : "none"));
}

}  // namespace

ActionState* FindAction(XrAction action) {
  ActionState* state = FindActionObject(action);
  // Retired objects are hidden here, while FindActionObject returns them.
  return state != nullptr && !state->Retired() ? state : nullptr;
}

ActionState* FindActionObject(XrAction action) { return Runtime::FromHandle<ActionState>(action); }

ActionSetState* FindActionSet(XrActionSet set) {
  ActionSetState* state = Runtime::FromHandle<ActionSetState>(set);
  return state != nullptr && !state->Retired() ? state : nullptr;
}

bool IsActionSetAttached(XrActionSet set) {
  const auto& attached = Store().attached_action_sets;
  // Requires both the store's attached flag and membership in the attached list.
  return Store().action_sets_attached && std::find(attached.begin(), attached.end(), set) != attached.end();
}

// Returns an empty list for a profile with no suggestions. A binding whose text has neither
// /input/ nor /output/ is still returned, with an empty top_level and component, so it matches no
// hand. Output bindings keep an empty component.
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
      b.output = parts->output;
      if (!parts->output) b.component = parts->component;
    }
    out.push_back(std::move(b));
  }
  return out;
}

XrResult ValidateActionQuery(XrSession session_handle, XrAction action_handle, XrPath subaction_path,
                             XrActionType type, Session** session_out, ActionState** action_out) {
  // The checks run in a fixed order and the first failure wins: session handle, action handle,
  // attachment, subaction path validity and membership, then type. The out-parameters are written
  // only on success.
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
  // Focus is sampled once at entry. It decides both whether input is read and which code is
  // returned.
  const bool focused = session.State() == XR_SESSION_STATE_FOCUSED;
  // A positive count with a null array is rejected before any state changes.
  if (info->countActiveActionSets > 0 && info->activeActionSets == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  // Syncing nothing is allowed, attached or not.
  if (info->countActiveActionSets == 0 && !Store().action_sets_attached) {
    // An unfocused session gets XR_SESSION_NOT_FOCUSED, a success code, with no profile chosen.
    return focused ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
  }
  std::vector<SyncedSet> synced;
  // Sets are validated before profiles are chosen, so a rejected call leaves profiles, states and
  // sources untouched.
  if (XrResult r = SyncedSets(*info, &synced); r != XR_SUCCESS) return r;

  // The current profiles change here and nowhere else, together with the
  // bindings and bound sources that follow from them.
  XrPath current[2];
  bool changed = false;
  for (int hand = 0; hand < 2; ++hand) {
    current[hand] = ChooseInteractionProfile(session, hand);
    // Placing the call before || makes it run for both hands even after a change was seen. The OR
    // keeps a left-hand change when the right hand is unchanged.
    changed = session.ReplaceCurrentInteractionProfile(hand, current[hand]) || changed;
  }
  InputManager& input = session.Input();
  // Live bindings are built whether or not the session is focused, so bound sources are refreshed
  // even when no input is read.
  const std::vector<LiveBinding> live = LiveBindings(input, current);
  // Only a focused session reads input; otherwise every action is inactive.
  std::map<std::pair<XrAction, XrPath>, AggregatedActionState> aggregates;
  if (focused) aggregates = Aggregate(input, live, synced);

  // Every state's bound sources, gathered in one pass over the live bindings.
  std::map<std::pair<const ActionState*, XrPath>, std::vector<XrPath>> sources;
  // Sources include every live binding, whether or not its set was synced or its device answers.
  for (const LiveBinding& l : live) sources[{l.action, l.subaction}].push_back(l.binding.binding);

  // One timestamp is shared by every state updated in this sync.
  const XrTime now = session.GetCurrentTime();
  for (const auto& object : Store().actions) {
    auto* action = static_cast<ActionState*>(object.get());
    if (!IsActionSetAttached(action->OwningSet())) continue;
    for (XrPath path : action->GetResolvedSubactionPaths()) {
      auto it = aggregates.find({action->XrHandle(), path});
      // Where no binding contributed, including every path on an unfocused session, nullptr is
      // passed instead of an aggregate.
      action->ApplySyncState(path, it == aggregates.end() ? nullptr : &it->second, now);
      auto bound = sources.find({action, path});
      // The collected list is moved rather than copied; a state with no live binding gets an empty
      // list.
      action->SetBoundSources(path, bound == sources.end() ? std::vector<XrPath>{} : std::move(bound->second));
    }
  }
  // The event is queued only after every state is updated, so an application that reacts to it
  // sees the new bindings.
  if (changed) QueueProfileChanged(session, current);
  return focused ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

XrPath ChooseInteractionProfile(Session& session, int hand) {
  InputManager& input = session.Input();
  const auto h = static_cast<InputManager::Hand>(hand);
  const Instance& instance = *session.OwningInstance();
  // Only a profile the application suggested bindings for on this hand can
  // be current.
  auto bindings_on_hand = [&](const std::string& profile, XrPath* path) {
    // A profile qualifies only if this instance accepts it and at least one of its suggestions
    // uses this hand's top-level path.
    if (profile.empty() || !IsKnownInteractionProfile(instance, profile)) return false;
    if (Runtime::Get().StringToPath(profile.c_str(), path) != XR_SUCCESS) return false;
    const std::vector<ResolvedBinding> bindings = ResolvedBindingsForProfile(*path);
    return std::any_of(bindings.begin(), bindings.end(),
                       [&](const ResolvedBinding& b) { return b.top_level == HandPath(hand); });
  };
  XrPath path = XR_NULL_PATH;
  // Tracked hands in place of a controller are the hand-interaction profile.
  if (input.IsHandTrackingActive(h) && !input.IsControllerActive(h) &&
      bindings_on_hand(InputManager::kHandInteractionProfile, &path)) {
    return path;
  }
  std::vector<std::string> candidates = input.GetCurrentInteractionProfileCandidates(h);
  // The touch profile is appended after the device's own candidates, so it is tried only when none
  // of them has bindings on this hand.
  if (input.IsControllerTrackingActive(h)) candidates.push_back(InputManager::kTouchControllerProfile);
  if (!candidates.empty()) {
    // The profiles the device's input is also offered as (touch, simple).
    for (const std::string& emulated : input.GetActiveInteractionProfiles(h)) {
      if (emulated != InputManager::kHandInteractionProfile) candidates.push_back(emulated);
    }
  }
  // The device's own profile first, then the ones it can stand in for.
  for (const std::string& candidate : candidates) {
    if (bindings_on_hand(candidate, &path)) return path;
  }
  // A controller that is only out of sight keeps its profile; one switched
  // off by the application has none.
  const InputManager::AutomationState automation = input.GetAutomationState(h);
  // Returns the previous sync's profile otherwise, which is XR_NULL_PATH if none was ever chosen.
  if (automation.profile_set && !automation.active) return XR_NULL_PATH;
  return session.CurrentInteractionProfile(hand);
}

XrPath CurrentInteractionProfileFor(Session& session, int hand) {
  const XrPath answer = session.CurrentInteractionProfile(hand);
  static std::mutex logged_mutex;
  // Logging state is per hand and process-wide. It starts at a value that is not XR_NULL_PATH, so
  // even a first NONE answer is logged. The lock covers both the compare and the update, so a
  // change is logged once across threads. hand must be 0 or 1.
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
