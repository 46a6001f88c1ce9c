#include "ffi/keyframe_scheduler.h"

namespace tavsrv::ffi {

KeyframeDecision KeyframeScheduler::decide(KeyframeRequests requested, Clock::time_point now) {
  if (requested.immediate || requested.limited) forced_.request();
  KeyframeDecision d;
  if (forced_.take(now)) {
    d.force = true;
    d.requested = true;
    if (!last_log_ || now - *last_log_ >= std::chrono::seconds(1)) {
      d.log_request = true;
      last_log_ = now;
    }
  } else {
    d.force = frame_counter_ == 0 || (mode_ == RefreshMode::kKeyframe && frame_counter_ % gop_ == 0);
  }
  // Whatever made this frame a keyframe also serves a request still waiting.
  if (d.force) forced_.note_keyframe(now);
  ++frame_counter_;
  return d;
}

}  // namespace tavsrv::ffi
