// A 64-bit counter that command buffers and the CPU signal and wait on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "qv/gpu/object.h"

namespace qv::gpu {

class Device;

class SharedEvent : public Object {
 public:
  using Listener = std::function<void(SharedEvent* event, std::uint64_t value)>;

  Device* GetDevice() const { return device_; }
  std::uint64_t SignaledValue() const;
  // Sets the value (it may also go down, as on Metal) and wakes waiters.
  void SetSignaledValue(std::uint64_t value);
  // True once the value is >= target; false when timeout_ms passes first.
  bool WaitUntilSignaledValue(std::uint64_t target, std::uint64_t timeout_ms) const;
  // Calls listener once the value reaches target: at once on this thread if
  // it already has, else on the thread that signals it.
  void NotifyListener(std::uint64_t target, Listener listener);

 private:
  friend class Device;
  explicit SharedEvent(Device* device) : device_(device) {}
  ~SharedEvent() override = default;

  struct Pending {
    std::uint64_t target;
    Listener listener;
  };
  Device* device_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t value_ = 0;
  std::vector<Pending> listeners_;
};

}  // namespace qv::gpu
