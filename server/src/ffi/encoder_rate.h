// How many frames a second the encode path sustains. A frame passes two
// stages that overlap between frames: the send call converts it, then the
// encoder codes it on its own threads while the next frame is converted.
// So the path sustains one frame per the slower stage's time: the
// conversion as the send call measured it, and the coding from the later of
// the frame's submission and the previous frame's delivery to its own
// delivery (its unit sent). While frames queue at the encoder that is the
// interval between deliveries; while it idles, one frame's coding alone.
// (A lone frame's whole way through would understate the rate, and an
// application paced to it would never see the stages overlap again.) The
// mean over windows of about a second is published.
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

  // submitted: when the frame was handed to the encoder; conversion: how
  // long the send call took to convert it.
  void started(uint64_t token, Clock::time_point submitted, Clock::duration conversion);
  void delivered(uint64_t token, Clock::time_point at);
  // Mean time per frame of the slower stage over the last window, ns; 0 when no window has
  // ended lately (no frames: nothing is known about the encoder's speed).
  int64_t period_ns(Clock::time_point now) const;

 private:
  struct Start {
    uint64_t token;
    Clock::time_point submitted;
    Clock::duration conversion;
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
