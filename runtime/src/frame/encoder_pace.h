// Pacing to the encoder. When the encoder needs longer per frame than the
// stream's frame period, every frame the application renders beyond the
// encoder's rate is dropped in the mailbox after taking CPU time from the
// encoder. So while that lasts, xrWaitFrame paces the application to the
// rate the encoder sustains, as a whole number of panel periods (the
// multiples the pacer uses), and goes back to the normal pace when the
// encoder keeps up again.
//
// A change is made only after it has been wanted for a second without a
// break, so that a short stall does not change the pace; lowering the
// multiple also needs a tenth of room, since the encoder speeds up as soon
// as the application renders less. Each change is logged once.
//
// One per session, used only by xrWaitFrame (one thread at a time); the
// clock is passed in so the behaviour can be checked without sleeping.
#pragma once

#include <cstdint>

namespace tavrel {

class EncoderPace {
 public:
  static constexpr int64_t kHoldNs = 1'000'000'000;

  explicit EncoderPace(bool enabled) : enabled_(enabled) {}

  // The panel periods per frame that the encoder needs, or 0 while it keeps
  // up with the stream (or its speed is unknown: encoder_period_ns 0).
  // now: steady ns; target_period_ns: the stream's frame period.
  int64_t Update(int64_t now, int64_t encoder_period_ns, int64_t target_period_ns, int64_t panel_period_ns);
  int64_t Multiple() const { return multiple_; }

 private:
  int64_t Wanted(int64_t encoder_period_ns, int64_t target_period_ns, int64_t panel_period_ns) const;
  void LogChange(int64_t from, int64_t encoder_period_ns, int64_t target_period_ns, int64_t panel_period_ns) const;

  const bool enabled_;
  int64_t multiple_ = 0;  // 0: the encoder keeps up
  int64_t pending_since_ = 0;  // steady ns a change was first wanted; 0 when none is
  bool pending_up_ = false;
};

}  // namespace tavrel
