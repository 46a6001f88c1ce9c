// Limits how many frames may be between xrWaitFrame and xrEndFrame.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavrel {

class InFlightGate {
 public:
  // Waits until fewer than limit frames are in flight or the timeout passes;
  // true when the gate opened.
  bool WaitForSlot(int64_t limit, std::chrono::nanoseconds timeout);
  void NoteFrameWaited() { frames_waited_.fetch_add(1); }
  // Counts an xrEndFrame entry and wakes every waiter.
  void NoteFrameEnded();

  uint64_t FramesWaited() const { return frames_waited_.load(); }
  uint64_t FramesEnded() const { return frames_ended_.load(); }

 private:
  std::atomic<uint64_t> frames_waited_{0};
  std::atomic<uint64_t> frames_ended_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};

InFlightGate& ProcessInFlightGate();

}  // namespace tavrel
