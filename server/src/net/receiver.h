// A side-channel receiver: its thread, and the line printed when it stops.
// A receiver whose socket could not be bound has no thread and is inert.
#pragma once

#include <string>

#include "net/stoppable_thread.h"

namespace tavsrv::net {

class Receiver {
 public:
  Receiver() = default;
  Receiver(StoppableThread thread, std::string stopped_line)
      : thread_(std::move(thread)), stopped_line_(std::move(stopped_line)) {}
  ~Receiver() { stop(); }
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept;

  bool listening() const { return thread_.joinable(); }
  void stop();

 private:
  StoppableThread thread_;
  std::string stopped_line_;
};

}  // namespace tavsrv::net
