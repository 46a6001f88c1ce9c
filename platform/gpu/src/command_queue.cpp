/*
 * Runs committed command buffers one at a time, in enqueue order, on a worker thread owned by the
 * queue. The queue, its worker and each buffer share a QueueCore. Enqueue appends a buffer under
 * the mutex and wakes the worker. The worker runs each buffer outside the lock and then drops the
 * reference the pending list held. Destruction sets stopping, after which Enqueue refuses new
 * buffers.
 */
#include "qv/gpu/command_queue.h"

#include "qv/gpu/command_buffer.h"
#include "queue_core.h"

namespace qv::gpu {

bool QueueCore::Enqueue(CommandBuffer* buffer) {
  {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    pending.push_back(buffer);
  }
  // Notifying after the lock is released lets the woken worker take the mutex straight away.
  wake.notify_one();
  return true;
}

bool QueueCore::Stopping() {
  std::lock_guard lock(mutex);
  return stopping;
}

namespace {

// Runs buffers in commit order until the queue stops and nothing is left.
void WorkerLoop(std::shared_ptr<QueueCore> core) {
  std::unique_lock lock(core->mutex);
  while (true) {
    core->wake.wait(lock, [&] { return core->stopping || !core->pending.empty(); });
    // The wait only ends empty when stopping is set, so buffers already queued at shutdown still
    // run before the worker exits.
    if (core->pending.empty()) return;
    CommandBuffer* buffer = core->pending.front();
    core->pending.pop_front();
    lock.unlock();
    buffer->RunOnWorker(core);
    buffer->Release();
    lock.lock();
  }
}

}  // namespace

CommandQueue::CommandQueue(Device* device) : device_(device), core_(std::make_shared<QueueCore>()) {
  core_->worker = std::thread(WorkerLoop, core_);
}

CommandQueue::~CommandQueue() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  core_->wake.notify_all();
  if (core_->worker.get_id() == std::this_thread::get_id()) {
    core_->worker.detach();  // released from one of its own handlers; the loop ends by itself
  } else {
    core_->worker.join();
  }
}

std::string CommandQueue::Label() const {
  std::lock_guard lock(core_->mutex);
  return core_->label;
}

void CommandQueue::SetLabel(std::string label) {
  std::lock_guard lock(core_->mutex);
  core_->label = std::move(label);
}

CommandBuffer* CommandQueue::NewCommandBuffer() { return new CommandBuffer(core_); }

}  // namespace qv::gpu
