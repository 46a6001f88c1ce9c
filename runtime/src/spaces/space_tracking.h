// What a space reads from the session that owns it.
#pragma once

#include <openxr_compat.h>

namespace tavrel {

class SpaceTracking {
 public:
  virtual ~SpaceTracking() = default;
  // The head in the tracking frame: the VIEW space.
  virtual XrPosef HeadPose() const = 0;
  // The LOCAL space's height above the tracking frame's floor.
  virtual float LocalEyeHeight() const = 0;
  // Brings the controllers up to the latest tracking before a locate.
  virtual void RefreshStreamingControllers() = 0;
};

}  // namespace tavrel
