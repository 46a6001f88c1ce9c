#include "ffi/keyframe_scheduler.h"

namespace tavsrv::ffi {

KeyframeDecision KeyframeScheduler::decide(bool requested, Clock::time_point now) {
  KeyframeDecision d;
  if (requested) {
    d.force = true;
    if (!last_log_ || now - *last_log_ >= std::chrono::seconds(1)) {
      d.log_request = true;
      last_log_ = now;
    }
  } else {
    d.force = frame_counter_ % gop_ == 0;
  }
  ++frame_counter_;
  return d;
}

}  // namespace tavsrv::ffi
