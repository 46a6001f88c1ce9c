/*
 * Counts submitted frames that are not yet finished, shared by a submitting thread and an output
 * thread. Every change and read happens under the mutex, and done wakes any waiters.
 */
#include "in_flight_count.h"

namespace tav::encoder {

void InFlightCount::add() {
  std::lock_guard lock(mutex_);
  ++count_;
}

void InFlightCount::done() {
  {
    std::lock_guard lock(mutex_);
    // A completion without a submission would wrap the count.
    if (count_ > 0) --count_;
  }
  // Waiters are woken after the lock is released, so they do not wake only to block on the mutex.
  changed_.notify_all();
}

std::uint32_t InFlightCount::current() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool InFlightCount::wait_at_most(std::uint32_t frames, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A count already at or below the limit returns true at once, without waiting.
  return changed_.wait_for(lock, timeout, [&] { return count_ <= frames; });
}

}  // namespace tav::encoder
