// Which frames become keyframes. Forced ones: the first frame, and the next
// frame allowed after any request (keyframe requests, new clients,
// re-announces), at most one per minimum interval with the requests in
// between merged into it. Scheduled ones, every gop-th frame from the first,
// only in keyframe mode: with intra refresh the encoder's refresh wave takes
// their place and no scheduled frame is forced.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "ffi/keyframe_limiter.h"
#include "ffi/refresh_mode.h"

namespace tavsrv::ffi {

struct KeyframeDecision {
  bool force = false;
  bool requested = false;    // forced by a request, not the first frame or the schedule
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
  explicit KeyframeScheduler(uint32_t gop, Clock::duration idr_min_interval = kDefaultIdrMinInterval,
                             RefreshMode mode = RefreshMode::kKeyframe)
      : gop_(gop == 0 ? 1 : gop), mode_(mode), forced_(idr_min_interval) {}

  // Counts the frame.
  KeyframeDecision decide(KeyframeRequests requested, Clock::time_point now);
  KeyframeDecision decide(bool requested, Clock::time_point now) { return decide({requested, false}, now); }
  uint64_t frames() const { return frame_counter_; }

 private:
  uint32_t gop_;
  RefreshMode mode_;
  uint64_t frame_counter_ = 0;
  std::optional<Clock::time_point> last_log_;
  KeyframeLimiter forced_;
};

}  // namespace tavsrv::ffi
