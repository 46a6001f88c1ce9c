#include "config/config_refresher.h"

#include <chrono>

#include "config/config.h"

namespace tavrel {

// thread_ is declared last, so config_, mutex_ and stop_ are initialised before Run starts.
ConfigRefresher::ConfigRefresher(Config& config) : config_(config), thread_([this] { Run(); }) {}

ConfigRefresher::~ConfigRefresher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Checks once at once, then after each interval. The lock is dropped around the check so the
// destructor can set stop_; the wait predicate sees a stop set during the check.
void ConfigRefresher::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    lock.unlock();
    config_.RefreshIfNeeded();
    lock.lock();
    wake_.wait_for(lock, std::chrono::nanoseconds(Config::kRefreshIntervalNs), [this] { return stop_; });
  }
}

}  // namespace tavrel
