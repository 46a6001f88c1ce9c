// How many frames a second the encode path sustains, measured from the
// frames it handles: each delivered frame counts the time the path was busy
// with it alone, from the later of its start (the send call that converted
// and submitted it) and the previous frame's delivery, to its own delivery
// (its unit sent). While frames queue that is the interval between
// deliveries; while the path idles between frames it is one frame's whole
// way through. The mean over windows of about a second is published.
//
// The send thread calls started(), the encoder's output thread delivered();
// a mutex guards the records, the published figures are atomics that any
// thread reads without waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace tavsrv::ffi {

class EncoderRate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kWindow = std::chrono::seconds(1);

  void started(uint64_t token, Clock::time_point at);
  void delivered(uint64_t token, Clock::time_point at);
  // Mean busy time per frame over the last window, ns; 0 when no window has
  // ended lately (no frames: nothing is known about the encoder's speed).
  int64_t period_ns(Clock::time_point now) const;

 private:
  struct Start {
    uint64_t token;
    Clock::time_point at;
  };
  static constexpr size_t kMaxStarts = 64;

  std::mutex mutex_;
  std::deque<Start> starts_;  // in submission order
  std::optional<Clock::time_point> last_delivery_;
  Clock::time_point window_begin_{};
  int64_t window_busy_ns_ = 0;
  int64_t window_frames_ = 0;

  std::atomic<int64_t> period_ns_{0};
  std::atomic<int64_t> published_at_ns_{0};  // steady clock
};

}  // namespace tavsrv::ffi
