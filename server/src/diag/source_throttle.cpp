/*
 * Limits lines per source within a window; admit and take_held_back both roll the window first, so
 * held-back counts move to the ended total lazily.
 */
#include "diag/source_throttle.h"

#include <algorithm>

namespace tavsrv::diag {

void SourceThrottle::roll(Clock::time_point now) {
  // A window restarts at the first call after one ends, so quiet gaps produce no empty windows.
  if (window_start_ && now - *window_start_ < limits_.window) return;
  window_start_ = now;
  in_window_ = 0;
  per_source_.clear();
  held_back_ended_ += held_back_current_;
  held_back_current_ = 0;
}

bool SourceThrottle::admit(const net::IpAddress& source, Clock::time_point now) {
  roll(now);
  auto entry = std::find_if(per_source_.begin(), per_source_.end(), [&](const auto& e) { return e.first == source; });
  if (entry == per_source_.end() && per_source_.size() < limits_.sources) {
    per_source_.emplace_back(source, 0);
    entry = std::prev(per_source_.end());
  }
  // With the default limits, a third line from one address or an eleventh overall in one window is
  // held back, as is any address beyond the 64th.
  if (entry == per_source_.end() || entry->second >= limits_.per_source || in_window_ >= limits_.per_window) {
    ++held_back_current_;
    return false;
  }
  ++entry->second;
  ++in_window_;
  return true;
}

std::optional<uint64_t> SourceThrottle::take_held_back(Clock::time_point now) {
  roll(now);
  if (held_back_ended_ == 0) return std::nullopt;
  return std::exchange(held_back_ended_, 0);
}

}  // namespace tavsrv::diag
