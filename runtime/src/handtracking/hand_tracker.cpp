/*
 * A hand tracker registers its own runtime handle when built and drops it when destroyed, keeping
 * only its session's handle so that a destroyed session is caught on each call. Locating checks
 * the app's joint arrays, copies the joints streamed through the session's InputManager straight
 * into them and re-expresses them against the base space. When hand tracking is inactive, every
 * joint is reset, and chained velocities are always zeroed.
 */
#include "handtracking/hand_tracker.h"

#include "entry/runtime.h"
#include "input/input_manager.h"
#include "session/session.h"
#include "spaces/pose_math.h"
#include "spaces/space.h"

namespace tavrel {

HandTracker::HandTracker(Session* session, XrHandEXT hand)
    : RuntimeObject(kKind), session_(session->XrHandle()), hand_(hand) {
  RegisterHandle();
}

Session* HandTracker::OwningSession() const { return Runtime::FromHandle<Session>(session_); }

HandTracker::~HandTracker() { UnregisterHandle(); }

XrHandTrackerEXT HandTracker::XrHandle() const { return Runtime::ToXrHandle<XrHandTrackerEXT>(Handle()); }

XrResult HandTracker::LocateHandJoints(const XrHandJointsLocateInfoEXT* info,
                                       XrHandJointLocationsEXT* locations) const {
  XrHandJointVelocitiesEXT* velocities = nullptr;
  // The last velocities struct in the next chain is the one filled.
  for (auto* next = static_cast<XrBaseOutStructure*>(locations->next); next != nullptr; next = next->next) {
    if (next->type == XR_TYPE_HAND_JOINT_VELOCITIES_EXT) velocities = reinterpret_cast<XrHandJointVelocitiesEXT*>(next);
  }
  if (locations->jointCount != XR_HAND_JOINT_COUNT_EXT || locations->jointLocations == nullptr) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  if (velocities != nullptr &&
      (velocities->jointCount != XR_HAND_JOINT_COUNT_EXT || velocities->jointVelocities == nullptr)) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  // A base space that is not (or no longer) a space of this session cannot
  // be resolved: the joints are reported relative to the tracking frame.
  Session* session = OwningSession();
  if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
  const Space* base = Runtime::FromHandle<Space>(info->baseSpace);
  if (base != nullptr && base->OwningSession() != session) base = nullptr;
  const auto hand = IsLeft() ? InputManager::Left : InputManager::Right;
  InputManager& input = session->Input();
  XrHandJointLocationEXT* joints = locations->jointLocations;
  // Joints are written directly into the application's array; if the copy fails, the branch below
  // overwrites whatever may be there.
  if (input.IsHandTrackingActive(hand) && input.GetHandJointLocations(hand, joints, XR_HAND_JOINT_COUNT_EXT)) {
    locations->isActive = XR_TRUE;
    if (base != nullptr) {
      const XrPosef base_pose = base->LocateWorldPose().pose;
      for (uint32_t i = 0; i < XR_HAND_JOINT_COUNT_EXT; ++i) joints[i].pose = RelativePose(base_pose, joints[i].pose, false);
    }
  } else {
    locations->isActive = XR_FALSE;
    for (uint32_t i = 0; i < XR_HAND_JOINT_COUNT_EXT; ++i) {
      joints[i].locationFlags = 0;
      // Identity orientation at the origin with flags 0, so no joint claims a valid pose.
      joints[i].pose = XrPosef{{0, 0, 0, 1}, {0, 0, 0}};
      joints[i].radius = 0.0f;
    }
  }
  // Velocities are zeroed with flags 0 even while hand tracking is active, so no joint velocity is
  // ever reported.
  if (velocities != nullptr) {
    for (uint32_t i = 0; i < XR_HAND_JOINT_COUNT_EXT; ++i) {
      velocities->jointVelocities[i].velocityFlags = 0;
      velocities->jointVelocities[i].linearVelocity = {0, 0, 0};
      velocities->jointVelocities[i].angularVelocity = {0, 0, 0};
    }
  }
  return XR_SUCCESS;
}

}  // namespace tavrel
