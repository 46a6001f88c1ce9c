// The threads that run a compute dispatch's threadgroups.
//
// One pool per process with one thread per core the process may use, each
// kept on its own core. A scheduler may otherwise queue a woken thread behind
// the one that woke it, on the same core, for a whole time slice (common on
// virtual machines, where an idle virtual core looks busy), and a dispatch
// then runs on one core. The thread that submits a dispatch waits for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::gpu {

class DispatchPool {
 public:
  static DispatchPool& Instance();

  // Calls job(i) for every i in [0, count) across the pool; returns when all
  // are done. Dispatches from several queues take turns. Must not be called
  // from a job.
  void Run(std::uint64_t count, const std::function<void(std::uint64_t)>& job);

  ~DispatchPool();

 private:
  explicit DispatchPool(const std::vector<int>& cores);
  void WorkerLoop();
  void Work(std::unique_lock<std::mutex>& lock);

  std::mutex run_mutex_;  // one dispatch at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  std::uint64_t generation_ = 0;
  const std::function<void(std::uint64_t)>* job_ = nullptr;
  std::uint64_t count_ = 0;
  std::uint64_t next_ = 0;
  unsigned busy_ = 0;
};

}  // namespace qv::gpu
