// The threads that run a compute dispatch's threadgroups.
//
// One pool per process, one thread per core; the thread that runs the
// command buffer takes part too, so a dispatch uses every core.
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

  // Calls job(i) for every i in [0, count) across the pool and the caller;
  // returns when all are done. Dispatches from several queues take turns.
  void Run(std::uint64_t count, const std::function<void(std::uint64_t)>& job);

  ~DispatchPool();

 private:
  explicit DispatchPool(unsigned helpers);
  void HelperLoop();
  void Work(std::unique_lock<std::mutex>& lock);

  std::mutex run_mutex_;  // one dispatch at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::uint64_t thread_count_;  // helpers and the calling thread
  std::vector<std::thread> helpers_;
  bool stopping_ = false;
  std::uint64_t generation_ = 0;
  const std::function<void(std::uint64_t)>* job_ = nullptr;
  std::uint64_t count_ = 0;
  std::uint64_t next_ = 0;
  unsigned busy_ = 0;
};

}  // namespace qv::gpu
