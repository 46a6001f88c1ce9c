/*
 * Token bucket: it refills at the byte rate, is capped at one second's worth, and passes a line
 * whenever the balance is positive.
 */
#include "clientlog/byte_budget.h"

#include <algorithm>

namespace tavsrv::clientlog {

bool ByteBudget::take(size_t bytes, Clock::time_point now) {
  if (last_) {
    const double seconds = std::chrono::duration<double>(now - *last_).count();
    available_ = std::min(per_second_, available_ + std::max(0.0, seconds) * per_second_);
  }
  last_ = now;
  if (available_ <= 0.0) return false;
  available_ -= static_cast<double>(bytes);
  return true;
}

}  // namespace tavsrv::clientlog
