// Frames handed to the encoder whose output callback has not yet returned.
// The submitting thread adds, the output thread removes, and the submitting
// thread may sleep until the count is low enough: a mutex and a condition
// variable guard it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tav::encoder {

class InFlightCount {
 public:
  void add();
  void done();
  std::uint32_t current() const;
  // True once at most `frames` are in flight; false when the timeout passed first.
  bool wait_at_most(std::uint32_t frames, std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint32_t count_ = 0;  // guarded by mutex_
};

}  // namespace tav::encoder
