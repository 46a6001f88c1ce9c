// The process-wide action state kept in the object store: lookups, the
// attachment rules, sync and the current interaction profile.
#pragma once

#include <openxr_compat.h>

#include <string>
#include <vector>

namespace tavrel {

class ActionSetState;
class ActionState;
class Session;

// A suggested binding with its text parts, as the sync walks them.
struct ResolvedBinding {
  XrAction action = XR_NULL_HANDLE;
  XrPath binding = XR_NULL_PATH;
  std::string binding_text;
  std::string top_level;
  std::string profile;
  std::string component;  // empty for outputs
  bool output = false;
};

ActionState* FindAction(XrAction action);
// The action behind a handle, also after the application destroyed it.
ActionState* FindActionObject(XrAction action);
ActionSetState* FindActionSet(XrActionSet set);
bool IsActionSetAttached(XrActionSet set);

// The stored suggestions of one profile with their text parts.
std::vector<ResolvedBinding> ResolvedBindingsForProfile(XrPath profile);

// The common checks of the state queries and haptics: handle, attachment,
// subaction path and type. Writes the action on success.
XrResult ValidateActionQuery(XrSession session, XrAction action, XrPath subaction_path, XrActionType type,
                             Session** session_out, ActionState** action_out);

// Chooses the current interaction profiles (queueing the change event when
// one changed), binds the actions to them and, on a focused session, reads
// the input of the synced sets.
XrResult SyncActions(Session& session, const XrActionsSyncInfo* info);

// The profile that becomes current for a hand (0 left, 1 right) at a sync:
// the hand-interaction profile for a tracked hand without its controller,
// else the first of the device's profiles (its own, then those it stands in
// for) that the application suggested bindings for on that hand. Without
// one the hand keeps its last profile, unless the application switched its
// simulated device off; XR_NULL_PATH when there never was one.
XrPath ChooseInteractionProfile(Session& session, int hand);
// The profile the last sync made current, writing the diagnostics line when
// the answer changes.
XrPath CurrentInteractionProfileFor(Session& session, int hand);

}  // namespace tavrel
