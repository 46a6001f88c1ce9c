// One XrSpace: a reference space (VIEW, LOCAL, LOCAL_FLOOR, STAGE) or an
// action space, with the offset pose it was created with.
#pragma once

#include <openxr_compat.h>

#include <functional>

#include "entry/runtime_object.h"
#include "spaces/space_tracking.h"

namespace tavrel {

class Space : public RuntimeObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Space;
  enum class Type : int { Reference = 0, Action = 1 };

  struct WorldPose {
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    bool valid = true;
    bool position_tracked = true;
    bool orientation_tracked = true;
  };

  // An action space's pose without its offset, as its action answers it.
  using ActionPose = std::function<WorldPose()>;

  // A reference space.
  Space(SpaceTracking* session, XrReferenceSpaceType reference_type, const XrPosef& offset);
  // An action space.
  Space(SpaceTracking* session, XrAction action, XrPath subaction_path, const XrPosef& offset, ActionPose pose);
  ~Space() override;

  XrSpace XrHandle() const;
  const SpaceTracking* OwningSession() const { return session_; }
  Type SpaceType() const { return type_; }
  XrReferenceSpaceType ReferenceType() const { return reference_type_; }
  XrAction Action() const { return action_; }
  XrPath SubactionPath() const { return subaction_path_; }
  const XrPosef& Offset() const { return offset_; }

  // The space's pose in the tracking frame, offset applied.
  WorldPose LocateWorldPose() const;
  XrResult LocateSpace(const Space* base, XrTime time, XrSpaceLocation* location) const;

 private:
  WorldPose UnoffsetWorldPose() const;

  SpaceTracking* session_;
  Type type_;
  XrReferenceSpaceType reference_type_;
  XrPosef offset_;
  XrAction action_ = XR_NULL_HANDLE;
  XrPath subaction_path_ = XR_NULL_PATH;
  ActionPose action_pose_;
};

// Location flags for a pair of world poses (0, 3, 7, 11 or 15).
XrSpaceLocationFlags LocationFlags(const Space::WorldPose& space, const Space::WorldPose& base);

}  // namespace tavrel
