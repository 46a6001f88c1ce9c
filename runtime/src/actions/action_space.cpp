/*
 * Implements xrCreateActionSpace and computes the world pose of a pose action space. Creation
 * checks the session and action, picks a subaction path, and adds a Space whose callback calls
 * ActionSpaceWorldPose on each locate. That function reads, under the action mutex, the data the
 * last sync recorded, chooses a pose binding, asks InputManager for that hand's pose component in
 * the binding's profile, and sets tracking flags from controller history or freshness, widened by
 * hand tracking.
 */
#include "actions/action_space.h"

#include <memory>
#include <string>

#include "actions/action_state.h"
#include "actions/action_system.h"
#include "actions/binding_rules.h"
#include "entry/dispatch_entry.h"
#include "entry/object_store.h"
#include "entry/runtime.h"
#include "input/input_manager.h"
#include "session/session.h"

namespace tavrel {
namespace {

XrPosef ResolveBinding(InputManager& input, XrPath binding, const std::string& profile) {
  std::string text = Runtime::Get().GetPathString(binding);
  // Any binding not under /user/hand/right counts as the left hand.
  auto hand = text.find("/user/hand/right") != std::string::npos ? InputManager::Right : InputManager::Left;
  return input.GetPoseComponentForProfile(hand, InputComponentOf(text), profile);
}

void SetTrackingFlags(InputManager& input, InputManager::Hand hand, Space::WorldPose* world) {
  if (!input.HasTrackingReceiver()) return;
  const bool hand_tracked = input.IsHandTrackingActive(hand);
  // At the time asked, tracked where the history has tracked data then.
  if (const auto at = input.ControllerAtScopeTime(hand)) {
    world->position_tracked = at->position_tracked || hand_tracked;
    world->orientation_tracked = at->orientation_tracked || hand_tracked;
    return;
  }
  // With no history sample for the scope time, current state decides: position is tracked only
  // while fresh, orientation while the controller is tracked.
  world->position_tracked = input.IsControllerPositionFresh(hand) || hand_tracked;
  world->orientation_tracked = input.IsControllerTracked(hand) || hand_tracked;
}

XrResult CreateActionSpace(XrSession handle, const XrActionSpaceCreateInfo* info, XrSpace* out) {
  Session* session = Runtime::FromHandle<Session>(handle);
  if (out == nullptr || info == nullptr || session == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  std::lock_guard lock(Store().action_mutex);
  ActionState* action = FindAction(info->action);
  if (action == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (action->Type() != XR_ACTION_TYPE_POSE_INPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
  XrPath subaction = info->subactionPath;
  // With no subaction path given, the space uses the action's first declared path; an action
  // declared without any keeps XR_NULL_PATH.
  if (subaction == XR_NULL_PATH && !action->SubactionPaths().empty()) subaction = action->SubactionPaths().front();
  *out = session->AddSpace(std::make_unique<Space>(
      session, info->action, subaction, info->poseInActionSpace,
      [session, action_handle = info->action, subaction] {
        // Captures the handle, not the ActionState pointer, so each locate looks the action up
        // again and handles its absence.
        return ActionSpaceWorldPose(*session, action_handle, subaction, false);
      }));
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL TavCreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info,
                                                    XrSpace* space) {
  try {
    return CreateActionSpace(session, info, space);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

const DispatchEntry kEntries[] = {
    {"xrCreateActionSpace", AsVoidFunction(&TavCreateActionSpace), nullptr, false},
};

}  // namespace

Space::WorldPose ActionSpaceWorldPose(Session& session, XrAction action_handle, XrPath subaction_path,
                                      bool recorded_binding_only) {
  InputManager& input = session.Input();
  Space::WorldPose world;
  std::lock_guard lock(Store().action_mutex);
  const std::string subaction_text = Runtime::Get().GetPathString(subaction_path);
  // Any subaction path text containing "right" names the right hand; all others name the left.
  const auto named_hand =
      subaction_text.find("right") != std::string::npos ? InputManager::Right : InputManager::Left;
  ActionState* action = FindActionObject(action_handle);
  // Unknown action: the space is invalid but still reports the named hand's controller pose and
  // tracking.
  if (action == nullptr) {
    world.valid = false;
    world.pose = input.GetControllerPose(named_hand);
    SetTrackingFlags(input, named_hand, &world);
    return world;
  }
  const ActionState::SubactionData& data = action->GetSubactionData(subaction_path);
  // This mode returns without setting valid or the tracking flags.
  if (recorded_binding_only) {
    if (data.pose_binding != XR_NULL_PATH) {
      world.pose = ResolveBinding(input, data.pose_binding, data.pose_profile);
    } else {
      world.pose = input.GetControllerPose(named_hand);
    }
    return world;
  }
  XrPath binding = XR_NULL_PATH;
  std::string profile;
  // The subaction's own data wins only if active with a binding; otherwise valid follows the
  // XR_NULL_PATH data, whose binding is used only when that data is active.
  if (data.active && data.pose_binding != XR_NULL_PATH) {
    world.valid = true;
    binding = data.pose_binding;
    profile = data.pose_profile;
  } else {
    const ActionState::SubactionData& any = action->GetSubactionData(XR_NULL_PATH);
    world.valid = any.active;
    if (any.active && any.pose_binding != XR_NULL_PATH) {
      binding = any.pose_binding;
      profile = any.pose_profile;
    }
  }
  InputManager::Hand hand = named_hand;
  if (binding != XR_NULL_PATH) {
    std::string text = Runtime::Get().GetPathString(binding);
    // Tracking follows the chosen binding's hand, which can differ from the subaction's hand when
    // the binding came from XR_NULL_PATH data.
    hand = text.find("/user/hand/right") != std::string::npos ? InputManager::Right : InputManager::Left;
    world.pose = ResolveBinding(input, binding, profile);
  } else {
    world.pose = input.GetControllerPose(named_hand);
  }
  SetTrackingFlags(input, hand, &world);
  return world;
}

std::span<const DispatchEntry> ActionSpaceDispatchEntries() { return kEntries; }

}  // namespace tavrel
