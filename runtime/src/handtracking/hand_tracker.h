// One XrHandTrackerEXT: the hand it follows, located from the session's
// streamed hand joints.
#pragma once

#include <openxr_compat.h>

#include "entry/runtime_object.h"

namespace tavrel {

class Session;

class HandTracker : public RuntimeObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::HandTracker;
  HandTracker(Session* session, XrHandEXT hand);
  ~HandTracker() override;

  XrHandTrackerEXT XrHandle() const;
  // The owning session, or null once it has been destroyed.
  Session* OwningSession() const;
  bool IsLeft() const { return hand_ == XR_HAND_LEFT_EXT; }

  XrResult LocateHandJoints(const XrHandJointsLocateInfoEXT* info, XrHandJointLocationsEXT* locations) const;

 private:
  // Kept as a handle: a tracker may outlive its session.
  XrSession session_;
  XrHandEXT hand_;
};

}  // namespace tavrel
