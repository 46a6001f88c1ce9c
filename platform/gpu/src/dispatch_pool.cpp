#include "dispatch_pool.h"

#include <algorithm>

namespace qv::gpu {

DispatchPool& DispatchPool::Instance() {
  static DispatchPool pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
  return pool;
}

DispatchPool::DispatchPool(unsigned helpers) : thread_count_(helpers + 1) {
  helpers_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) helpers_.emplace_back([this] { HelperLoop(); });
}

DispatchPool::~DispatchPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : helpers_) t.join();
}

// Takes runs of consecutive indices until none are left. Runs shrink as the
// work runs out (a share of what remains), so threads finish together while
// each still walks neighbouring groups, which keeps memory access sequential.
void DispatchPool::Work(std::unique_lock<std::mutex>& lock) {
  ++busy_;
  const std::uint64_t threads = thread_count_;
  while (next_ < count_) {
    const std::uint64_t first = next_;
    const std::uint64_t run = std::max<std::uint64_t>(1, (count_ - first) / (4 * threads));
    next_ = first + run;
    const auto* job = job_;
    lock.unlock();
    for (std::uint64_t index = first; index < first + run; ++index) (*job)(index);
    lock.lock();
  }
  if (--busy_ == 0) done_.notify_all();
}

void DispatchPool::HelperLoop() {
  std::unique_lock lock(mutex_);
  // Generation 0 is "no dispatch yet": a helper that starts after the first
  // dispatch began must still join it.
  std::uint64_t seen = 0;
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    Work(lock);
  }
}

void DispatchPool::Run(std::uint64_t count, const std::function<void(std::uint64_t)>& job) {
  if (count == 0) return;
  std::lock_guard turn(run_mutex_);
  std::unique_lock lock(mutex_);
  job_ = &job;
  count_ = count;
  next_ = 0;
  ++generation_;
  wake_.notify_all();
  Work(lock);
  done_.wait(lock, [&] { return busy_ == 0 && next_ >= count_; });
  job_ = nullptr;
}

}  // namespace qv::gpu
