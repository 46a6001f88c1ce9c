#include "frame/in_flight_gate.h"

namespace tavrel {

bool InFlightGate::WaitForSlot(int64_t limit, std::chrono::nanoseconds timeout) {
  auto open = [&] {
    // Signed: more ends than waits (ends of failed frames) still opens.
    return static_cast<int64_t>(frames_waited_.load() - frames_ended_.load()) < limit;
  };
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, open);
}

void InFlightGate::NoteFrameEnded() {
  {
    std::lock_guard lock(mutex_);
    frames_ended_.fetch_add(1);
  }
  changed_.notify_all();
}

InFlightGate& ProcessInFlightGate() {
  // A plain static: unloading the library frees it.
  static InFlightGate gate;
  return gate;
}

}  // namespace tavrel
