// Bytes per second of logged client text, with a burst of one second's
// worth. A line that overdraws the budget is still written whole and is paid
// back before the next one passes, so long lines cannot outrun the limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavsrv::clientlog {

class ByteBudget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ByteBudget(uint64_t bytes_per_second)
      : per_second_(static_cast<double>(bytes_per_second)), available_(per_second_) {}

  // True (and the bytes are spent) when a line of this size may be written now.
  bool take(size_t bytes, Clock::time_point now = Clock::now());

 private:
  double per_second_;
  double available_;  // negative while an overdraft is paid back
  std::optional<Clock::time_point> last_;
};

}  // namespace tavsrv::clientlog
