// A thread with a stop flag: stopping sets the flag and joins. Every
// receiver loop polls its socket with a short timeout and checks the flag.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tavsrv::net {

class StoppableThread {
 public:
  using Body = std::function<void(const std::atomic<bool>& stop)>;

  StoppableThread() = default;
  explicit StoppableThread(Body body);
  ~StoppableThread() { stop(); }
  StoppableThread(StoppableThread&&) noexcept = default;
  StoppableThread& operator=(StoppableThread&& other) noexcept;
  StoppableThread(const StoppableThread&) = delete;
  StoppableThread& operator=(const StoppableThread&) = delete;

  // True when a thread was started and has not been joined yet.
  bool joinable() const { return thread_.joinable(); }
  void stop();
  // Sets the flag without waiting; stop() joins later. Lets several threads wind down together.
  void request_stop() {
    if (stop_flag_) stop_flag_->store(true);
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::thread thread_;
};

}  // namespace tavsrv::net
