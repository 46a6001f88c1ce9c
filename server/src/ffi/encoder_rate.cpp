#include "ffi/encoder_rate.h"

#include <algorithm>

namespace tavsrv::ffi {
namespace {

int64_t ns_of(EncoderRate::Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

}  // namespace

void EncoderRate::started(uint64_t token, Clock::time_point submitted, Clock::duration conversion) {
  std::lock_guard lock(mutex_);
  starts_.push_back({token, submitted, conversion});
  // Starts of frames that never came out (refused ones) age out here.
  while (starts_.size() > kMaxStarts) starts_.pop_front();
}

void EncoderRate::delivered(uint64_t token, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  // Units come out in submission order: earlier starts without a unit are dropped.
  const auto found = std::find_if(starts_.begin(), starts_.end(), [&](const Start& s) { return s.token == token; });
  if (found == starts_.end()) return;
  const Clock::time_point coding_from = last_delivery_ ? std::max(found->submitted, *last_delivery_) : found->submitted;
  const Clock::duration conversion = found->conversion;
  starts_.erase(starts_.begin(), found + 1);
  last_delivery_ = at;
  if (window_frames_ == 0) window_begin_ = coding_from;
  window_busy_ns_ += std::max<int64_t>({0, ns_of(at - coding_from), ns_of(conversion)});
  ++window_frames_;
  if (at - window_begin_ < kWindow) return;
  period_ns_.store(window_busy_ns_ / window_frames_);
  published_at_ns_.store(ns_of(at.time_since_epoch()));
  window_busy_ns_ = 0;
  window_frames_ = 0;
}

int64_t EncoderRate::period_ns(Clock::time_point now) const {
  const int64_t period = period_ns_.load();
  const int64_t published = published_at_ns_.load();
  if (period <= 0 || published == 0) return 0;
  // A window closes with a delivery; without deliveries the figure goes stale.
  const int64_t stale_after = std::max<int64_t>(3 * ns_of(kWindow), 3 * period);
  return ns_of(now.time_since_epoch()) - published > stale_after ? 0 : period;
}

}  // namespace tavsrv::ffi
