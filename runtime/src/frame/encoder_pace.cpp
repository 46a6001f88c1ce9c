/*
 * Decides how many panel periods xrWaitFrame paces each frame to while the encoder lags. Wanted
 * computes the target multiple, and Update applies it only after it has been wanted in one
 * direction for kHoldNs, logging each change.
 */
#include "frame/encoder_pace.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/frame_diag_writer.h"

namespace tavrel {
namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

// Whole panel periods that hold `period`, at least one and at most a second's worth.
int64_t PanelPeriodsFor(int64_t period, int64_t panel) {
  // Rounds up: a 20 ms period at 11.11 ms panels (90 Hz) needs 2 periods, and the cap there is 90.
  const int64_t most = std::max<int64_t>(1, kSecondNs / panel);
  return std::clamp<int64_t>((period + panel - 1) / panel, 1, most);
}

double PerSecond(int64_t period) { return period > 0 ? 1e9 / static_cast<double>(period) : 0.0; }

}  // namespace

int64_t EncoderPace::Wanted(int64_t encoder_period, int64_t target_period, int64_t panel) const {
  if (encoder_period <= 0) return 0;
  const int64_t raise = encoder_period > target_period ? PanelPeriodsFor(encoder_period, panel) : 0;
  // A raise takes effect at once when it asks for more periods than now; otherwise the lower
  // figure is used, never above the current multiple.
  if (raise > multiple_) return raise;
  // Lower only with a tenth of room to spare.
  const int64_t roomy = encoder_period + encoder_period / 9;
  const int64_t lower = roomy > target_period ? PanelPeriodsFor(roomy, panel) : 0;
  return std::min(lower, multiple_);
}

int64_t EncoderPace::Update(int64_t now, int64_t encoder_period, int64_t target_period, int64_t panel) {
  if (!enabled_ || panel <= 0) return 0;
  const int64_t wanted = Wanted(encoder_period, target_period, panel);
  if (wanted == multiple_) {
    pending_since_ = 0;
    return multiple_;
  }
  const bool up = wanted > multiple_;
  // A new wish, or one whose direction flipped, restarts the hold. A wish that changes size but
  // not direction keeps its start time, and the latest size is the one applied.
  if (pending_since_ == 0 || pending_up_ != up) {
    pending_since_ = now;
    pending_up_ = up;
    return multiple_;
  }
  if (now - pending_since_ < kHoldNs) return multiple_;
  const int64_t from = multiple_;
  multiple_ = wanted;
  pending_since_ = 0;
  LogChange(from, encoder_period, target_period, panel);
  return multiple_;
}

void EncoderPace::LogChange(int64_t from, int64_t encoder_period, int64_t target_period, int64_t panel) const {
  if (multiple_ == 0) {
    PostLogLine(DiagLevel::Info,
                fmt::format("[ServerBuild] kest-encoder-pace: encoder keeps up with the stream's {:.0f} fps again "
                            "(sustains {:.1f} fps) — xrWaitFrame back to its normal pace (was {} panel periods)",
                            PerSecond(target_period), PerSecond(encoder_period), from));
    return;
  }
  PostLogLine(DiagLevel::Info,
              fmt::format("[ServerBuild] kest-encoder-pace: encoder sustains {:.1f} fps, below the stream's {:.0f} fps "
                          "— xrWaitFrame paces at {} panel periods ({:.1f} fps, was {})",
                          PerSecond(encoder_period), PerSecond(target_period), multiple_,
                          PerSecond(multiple_ * panel), from == 0 ? std::string("normal") : fmt::to_string(from)));
}

}  // namespace tavrel
