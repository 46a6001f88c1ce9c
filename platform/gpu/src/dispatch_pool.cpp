#include "dispatch_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace qv::gpu {

namespace {

// The cores this process may run on, in order: the main thread's set, not
// that of the thread that happens to dispatch first, which may be kept to
// fewer.
std::vector<int> AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(getpid(), sizeof set, &set) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
  if (cores.empty()) cores.push_back(-1);  // unknown: one thread, left unpinned
  return cores;
}

// Pinning is an optimisation: where it is refused the thread still works.
void KeepOnCore(std::thread& thread, int core) {
  if (core < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(thread.native_handle(), sizeof set, &set);
}

}  // namespace

DispatchPool& DispatchPool::Instance() {
  static DispatchPool pool(AllowedCores());
  return pool;
}

DispatchPool::DispatchPool(const std::vector<int>& cores) {
  workers_.reserve(cores.size());
  for (const int core : cores) {
    workers_.emplace_back([this] { WorkerLoop(); });
    KeepOnCore(workers_.back(), core);
  }
}

DispatchPool::~DispatchPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

// Takes runs of consecutive indices until none are left. Runs shrink as the
// work runs out (a share of what remains), so threads finish together while
// each still walks neighbouring groups, which keeps memory access sequential.
void DispatchPool::Work(std::unique_lock<std::mutex>& lock) {
  ++busy_;
  const std::uint64_t threads = workers_.size();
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

void DispatchPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  // Generation 0 is "no dispatch yet": a worker that starts after the first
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
  done_.wait(lock, [&] { return busy_ == 0 && next_ >= count_; });
  job_ = nullptr;
}

}  // namespace qv::gpu
