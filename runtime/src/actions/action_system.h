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
};

ActionState* FindAction(XrAction action);
ActionSetState* FindActionSet(XrActionSet set);
bool IsActionSetAttached(XrActionSet set);

// The stored suggestions of one profile with their text parts.
std::vector<ResolvedBinding> ResolvedBindingsForProfile(XrPath profile);

// The common checks of the state queries and haptics: handle, attachment,
// subaction path and type. Writes the action on success.
XrResult ValidateActionQuery(XrSession session, XrAction action, XrPath subaction_path, XrActionType type,
                             Session** session_out, ActionState** action_out);

XrResult SyncActions(Session& session, const XrActionsSyncInfo* info);

// The profile xrGetCurrentInteractionProfile reports for a hand (0 left,
// 1 right): among the candidates known to the instance, the one with the most
// suggested bindings for the hand. The second form also writes the
// diagnostics line when the answer changes.
XrPath ChooseInteractionProfile(Session& session, int hand);
XrPath CurrentInteractionProfileFor(Session& session, int hand);

}  // namespace tavrel
