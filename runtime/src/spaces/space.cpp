/*
 * Locates one space relative to another at a requested time. LocateSpace validates its inputs,
 * refreshes the controllers and opens a PoseTimeScope for the converted time. It then asks each
 * space for its world pose: UnoffsetWorldPose picks the head pose, the raised LOCAL origin, the
 * tracking origin or the action's callback, and LocateWorldPose composes the creation offset on
 * top. RelativePose expresses the space in the base's frame, and LocationFlags combines the
 * validity and tracking of both poses. Both spaces must belong to the same SpaceTracking session.
 */
#include "spaces/space.h"

#include "entry/runtime.h"
#include "input/pose_time_scope.h"
#include "spaces/pose_math.h"

namespace tavrel {

Space::Space(SpaceTracking* session, XrReferenceSpaceType reference_type, const XrPosef& offset)
    : RuntimeObject(kKind), session_(session), type_(Type::Reference), reference_type_(reference_type),
      offset_(offset) {
  // Registration happens only after every member is initialised; the destructor unregisters the
  // handle.
  RegisterHandle();
}

Space::Space(SpaceTracking* session, XrAction action, XrPath subaction_path, const XrPosef& offset, ActionPose pose)
    : RuntimeObject(kKind), session_(session), type_(Type::Action), reference_type_(XR_REFERENCE_SPACE_TYPE_LOCAL),
      offset_(offset), action_(action), subaction_path_(subaction_path), action_pose_(std::move(pose)) {
  RegisterHandle();
}

Space::~Space() { UnregisterHandle(); }

XrSpace Space::XrHandle() const { return Runtime::ToXrHandle<XrSpace>(Handle()); }

Space::WorldPose Space::UnoffsetWorldPose() const {
  WorldPose world;
  // Action spaces skip the reference switch, and their callback supplies both the pose and the
  // flags.
  if (type_ == Type::Action) return action_pose_();
  switch (reference_type_) {
    case XR_REFERENCE_SPACE_TYPE_VIEW: {
      world.pose = session_->HeadPose();
      const PoseTimeScope* scope = PoseTimeScope::Current();
      // Outside a PoseTimeScope, or when it has no head answer, VIEW keeps WorldPose's defaults:
      // valid and tracked in both orientation and position.
      if (scope != nullptr && scope->HeadAnswer()) {
        world.orientation_tracked = scope->HeadAnswer()->orientation_tracked;
        world.position_tracked = scope->HeadAnswer()->position_tracked;
      }
      break;
    }
    case XR_REFERENCE_SPACE_TYPE_LOCAL:
      // LOCAL is the origin raised along y with identity orientation; for example, an eye height
      // of 1.6 gives the position (0, 1.6, 0).
      world.pose.position = {0.0f, session_->LocalEyeHeight(), 0.0f};
      break;
    default:  // STAGE and LOCAL_FLOOR are the tracking frame itself
      break;
  }
  return world;
}

Space::WorldPose Space::LocateWorldPose() const {
  WorldPose world = UnoffsetWorldPose();
  world.pose = ComposePose(world.pose, offset_);
  return world;
}

XrSpaceLocationFlags LocationFlags(const Space::WorldPose& space, const Space::WorldPose& base) {
  // An invalid pose on either side gives 0. Otherwise both valid bits are set, and each tracked
  // bit needs both poses to be tracked in that component.
  if (!space.valid || !base.valid) return 0;
  XrSpaceLocationFlags flags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
  if (space.orientation_tracked && base.orientation_tracked) flags |= XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT;
  if (space.position_tracked && base.position_tracked) flags |= XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
  return flags;
}

XrResult Space::LocateSpace(const Space* base, XrTime time, XrSpaceLocation* location) const {
  if (base == nullptr || location == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  if (time <= 0) return XR_ERROR_TIME_INVALID;
  // Spaces from different sessions cannot be located against each other.
  if (base->session_ != session_) return XR_ERROR_HANDLE_INVALID;
  // The controllers are refreshed before the time scope opens, so the poses read inside the scope
  // use the latest tracking.
  session_->RefreshStreamingControllers();
  // Both poses answer for the time asked.
  const PoseTimeScope at(session_->SteadyNsOf(time));
  WorldPose world = LocateWorldPose();
  WorldPose base_world = base->LocateWorldPose();
  // Because normalise is false, the result keeps whatever scale a non-unit base orientation
  // carries.
  location->pose = RelativePose(base_world.pose, world.pose, false);
  location->locationFlags = LocationFlags(world, base_world);
  // Walks the whole next chain. Every XrSpaceVelocity found gets no velocity flags and zero
  // vectors; other structure types are left untouched.
  for (auto* next = static_cast<XrBaseOutStructure*>(location->next); next != nullptr; next = next->next) {
    if (next->type == XR_TYPE_SPACE_VELOCITY) {
      auto* velocity = reinterpret_cast<XrSpaceVelocity*>(next);
      velocity->velocityFlags = 0;
      velocity->linearVelocity = {0, 0, 0};
      velocity->angularVelocity = {0, 0, 0};
    }
  }
  return XR_SUCCESS;
}

}  // namespace tavrel
