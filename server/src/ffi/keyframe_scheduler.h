// Which frames become keyframes: every gop-th frame from the first, and the
// next frame after any keyframe request; requests that a client can repeat
// at will (re-announces) force at most one keyframe per minimum interval.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "ffi/keyframe_limiter.h"

namespace tavsrv::ffi {

struct KeyframeDecision {
  bool force = false;
  bool log_request = false;  // write the "IDR request received" line
};

// The requests that arrived since the last frame.
struct KeyframeRequests {
  bool immediate = false;  // keyframe requests, a new client, a client heard again
  bool limited = false;    // re-announces of the connected client
};

inline constexpr std::chrono::milliseconds kDefaultIdrMinInterval{100};

class KeyframeScheduler {
 public:
  using Clock = std::chrono::steady_clock;
  explicit KeyframeScheduler(uint32_t gop, Clock::duration idr_min_interval = kDefaultIdrMinInterval)
      : gop_(gop == 0 ? 1 : gop), limited_(idr_min_interval) {}

  // Counts the frame.
  KeyframeDecision decide(KeyframeRequests requested, Clock::time_point now);
  KeyframeDecision decide(bool requested, Clock::time_point now) { return decide({requested, false}, now); }
  uint64_t frames() const { return frame_counter_; }

 private:
  uint32_t gop_;
  uint64_t frame_counter_ = 0;
  std::optional<Clock::time_point> last_log_;
  KeyframeLimiter limited_;
};

}  // namespace tavsrv::ffi
