// A line that a flood could repeat at its own pace: written at most once per
// period, carrying the count of the times it was held back since the last one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tavsrv::diag {

class LineRate {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LineRate(Clock::duration period = std::chrono::seconds(1)) : period_(period) {}

  // When the line may be written now: how many were held back before it.
  // None (and one more is counted) while the period since the last line runs.
  std::optional<uint64_t> admit(Clock::time_point now = Clock::now());

 private:
  Clock::duration period_;
  std::optional<Clock::time_point> last_;
  uint64_t held_back_ = 0;
};

}  // namespace tavsrv::diag
