/*
 * Admits one line per period and returns how many were held back since the previous admitted line.
 */
#include "diag/line_rate.h"

#include <utility>

namespace tavsrv::diag {

std::optional<uint64_t> LineRate::admit(Clock::time_point now) {
  if (last_ && now - *last_ < period_) {
    ++held_back_;
    return std::nullopt;
  }
  last_ = now;
  return std::exchange(held_back_, 0);
}

}  // namespace tavsrv::diag
