// Forced keyframes at most one per interval. A request inside the interval
// is not lost: it waits for the interval's end, merged with any others.
#pragma once

#include <chrono>
#include <optional>

namespace tavsrv::ffi {

class KeyframeLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit KeyframeLimiter(Clock::duration min_interval) : min_interval_(min_interval) {}

  void request() { pending_ = true; }
  // True when a pending request may force a keyframe now; it is then taken.
  bool take(Clock::time_point now);
  // Any keyframe starts the interval again, whatever forced it, and serves
  // the request still waiting.
  void note_keyframe(Clock::time_point now) {
    last_ = now;
    pending_ = false;
  }
  bool pending() const { return pending_; }

 private:
  Clock::duration min_interval_;
  std::optional<Clock::time_point> last_;
  bool pending_ = false;
};

}  // namespace tavsrv::ffi
