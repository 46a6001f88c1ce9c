// The part of a command queue that its worker and its command buffers share.
//
// The worker and every command buffer hold the core, not the queue, so the
// queue may be released while buffers still run (even from a completion
// handler on the worker itself).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace qv::gpu {

class CommandBuffer;

struct QueueCore {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<CommandBuffer*> pending;  // each holds one reference
  bool stopping = false;
  std::string label;
  std::thread worker;

  // Queues a committed buffer; false when the queue is already gone.
  bool Enqueue(CommandBuffer* buffer);
  bool Stopping();
};

}  // namespace qv::gpu
