/*
 * Move assignment stops and joins the current thread, printing its line, before taking over the
 * other's. stop prints at most once because a joined thread is no longer joinable.
 */
#include "net/receiver.h"

#include "diag/console.h"

namespace tavsrv::net {

Receiver& Receiver::operator=(Receiver&& other) noexcept {
  if (this != &other) {
    stop();
    thread_ = std::move(other.thread_);
    stopped_line_ = std::move(other.stopped_line_);
  }
  return *this;
}

void Receiver::stop() {
  if (!thread_.joinable()) return;
  thread_.stop();
  if (!stopped_line_.empty()) diag::say(stopped_line_);
}

}  // namespace tavsrv::net
