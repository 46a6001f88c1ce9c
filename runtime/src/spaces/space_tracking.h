// What a space reads from the session that owns it.
#pragma once

#include <openxr_compat.h>

#include <cstdint>

namespace tavrel {

class SpaceTracking {
 public:
  virtual ~SpaceTracking() = default;
  // The head in the tracking frame: the VIEW space. Inside a PoseTimeScope,
  // the head at its time.
  virtual XrPosef HeadPose() const = 0;
  // The steady-clock ns an XrTime of this session stands for.
  virtual int64_t SteadyNsOf(XrTime time) const = 0;
  // The LOCAL space's height above the tracking frame's floor.
  virtual float LocalEyeHeight() const = 0;
  // Brings the controllers up to the latest tracking before a locate.
  virtual void RefreshStreamingControllers() = 0;
};

}  // namespace tavrel
