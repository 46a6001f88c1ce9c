/*
 * Runs the body on a new thread with a shared atomic flag, and stop sets the flag and joins. The
 * thread's lambda holds its own shared_ptr to the flag, so the flag stays alive as long as the
 * body runs. Default-constructed or moved-from objects have no flag or thread, so stop does
 * nothing.
 */
#include "net/stoppable_thread.h"

namespace tavsrv::net {

StoppableThread::StoppableThread(Body body) : stop_flag_(std::make_shared<std::atomic<bool>>(false)) {
  thread_ = std::thread([flag = stop_flag_, body = std::move(body)] { body(*flag); });
}

StoppableThread& StoppableThread::operator=(StoppableThread&& other) noexcept {
  if (this != &other) {
    // The current thread is stopped and joined before it is replaced. Assigning over a joinable
    // std::thread would terminate the program.
    stop();
    stop_flag_ = std::move(other.stop_flag_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void StoppableThread::stop() {
  if (stop_flag_) stop_flag_->store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavsrv::net
