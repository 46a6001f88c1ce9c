// World poses of action spaces: the pose binding the last sync recorded for
// the space's action, answered by InputManager.
#pragma once

#include <openxr_compat.h>

#include "spaces/space.h"

namespace tavrel {

class Session;

// Without the offset. With recorded_binding_only (input simulation), the
// pose binding recorded for the subaction path is used whether or not it is
// active, and there is no fallback to the action's XR_NULL_PATH data.
Space::WorldPose ActionSpaceWorldPose(Session& session, XrAction action, XrPath subaction_path,
                                      bool recorded_binding_only);

}  // namespace tavrel
