#include "ffi/keyframe_limiter.h"

namespace tavsrv::ffi {

// take never restarts the interval; only note_keyframe does, and before any keyframe a pending
// request always passes.
bool KeyframeLimiter::take(Clock::time_point now) {
  if (!pending_ || (last_ && now - *last_ < min_interval_)) return false;
  pending_ = false;
  return true;
}

}  // namespace tavsrv::ffi
