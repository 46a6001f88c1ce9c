// Which frames become keyframes: every gop-th frame from the first, and the
// next frame after any keyframe request.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tavsrv::ffi {

struct KeyframeDecision {
  bool force = false;
  bool log_request = false;  // write the "IDR request received" line
};

class KeyframeScheduler {
 public:
  using Clock = std::chrono::steady_clock;
  explicit KeyframeScheduler(uint32_t gop) : gop_(gop == 0 ? 1 : gop) {}

  // requested: a request arrived since the last frame. Counts the frame.
  KeyframeDecision decide(bool requested, Clock::time_point now);
  uint64_t frames() const { return frame_counter_; }

 private:
  uint32_t gop_;
  uint64_t frame_counter_ = 0;
  std::optional<Clock::time_point> last_log_;
};

}  // namespace tavsrv::ffi
