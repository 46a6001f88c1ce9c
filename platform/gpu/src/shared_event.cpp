/*
 * Holds a 64-bit signalled value that threads may wait on or attach listeners to. Setting the
 * value wakes waiters and removes the listeners whose target is now reached, then calls them after
 * the lock is dropped. A listener added for a value that is already reached runs at once on the
 * caller's thread.
 */
#include "qv/gpu/shared_event.h"

#include <chrono>

namespace qv::gpu {

std::uint64_t SharedEvent::SignaledValue() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void SharedEvent::SetSignaledValue(std::uint64_t value) {
  std::vector<Pending> due;
  {
    std::lock_guard lock(mutex_);
    value_ = value;
    for (auto it = listeners_.begin(); it != listeners_.end();) {
      if (it->target <= value) {
        due.push_back(std::move(*it));
        it = listeners_.erase(it);
      } else {
        ++it;
      }
    }
  }
  changed_.notify_all();
  // Listeners run outside the lock so that they may signal or wait themselves.
  for (auto& pending : due) pending.listener(this, value);
}

bool SharedEvent::WaitUntilSignaledValue(std::uint64_t target, std::uint64_t timeout_ms) const {
  std::unique_lock lock(mutex_);
  // Returns false if the timeout passes before the value reaches target.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return value_ >= target; });
}

void SharedEvent::NotifyListener(std::uint64_t target, Listener listener) {
  if (!listener) return;
  std::uint64_t now = 0;
  {
    std::lock_guard lock(mutex_);
    if (value_ < target) {
      listeners_.push_back({target, std::move(listener)});
      return;
    }
    now = value_;
  }
  listener(this, now);
}

}  // namespace qv::gpu
