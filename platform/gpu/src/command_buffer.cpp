/*
 * Runs a command buffer's life from recording to completion. Encoders and the Encode* calls append
 * closures while the status is NotEnqueued. Commit marks the buffer Committed, takes a reference
 * for the queue and hands it to QueueCore. The worker then calls RunOnWorker, or
 * FailWithoutRunning when the buffer cannot run. Either path runs each handler list once, records
 * times and error under mutex_, sets handlers_done_ and wakes waiters. Every recording call checks
 * the status under the lock, so after Commit the command and handler vectors no longer change and
 * the worker reads them without locking.
 */
#include "qv/gpu/command_buffer.h"

#include <exception>

#include "qv/gpu/blit_command_encoder.h"
#include "qv/gpu/compute_command_encoder.h"
#include "qv/gpu/host_time.h"
#include "qv/gpu/shared_event.h"
#include "queue_core.h"

namespace qv::gpu {

CommandBuffer::CommandBuffer(std::shared_ptr<QueueCore> core) : core_(std::move(core)) {}

CommandBuffer::~CommandBuffer() = default;

// Only one encoder may be open at a time, and only before Commit. The buffer keeps the encoder in
// a unique_ptr, so the returned pointer stays valid for the buffer's life.
BlitCommandEncoder* CommandBuffer::NewBlitCommandEncoder() {
  std::lock_guard lock(mutex_);
  if (encoder_open_ || status_ != CommandBufferStatus::NotEnqueued) return nullptr;
  encoder_open_ = true;
  blit_encoders_.push_back(std::make_unique<BlitCommandEncoder>(this));
  return blit_encoders_.back().get();
}

ComputeCommandEncoder* CommandBuffer::NewComputeCommandEncoder() {
  std::lock_guard lock(mutex_);
  if (encoder_open_ || status_ != CommandBufferStatus::NotEnqueued) return nullptr;
  encoder_open_ = true;
  compute_encoders_.push_back(std::make_unique<ComputeCommandEncoder>(this));
  return compute_encoders_.back().get();
}

// After Commit a command is dropped silently, so an encoder used late records nothing.
void CommandBuffer::Append(Command command) {
  std::lock_guard lock(mutex_);
  if (status_ == CommandBufferStatus::NotEnqueued) commands_.push_back(std::move(command));
}

void CommandBuffer::EncoderEnded() {
  std::lock_guard lock(mutex_);
  encoder_open_ = false;
}

void CommandBuffer::EncodeSignalEvent(SharedEvent* event, std::uint64_t value) {
  if (!event) return;
  Ref<SharedEvent> held = Ref<SharedEvent>::Share(event);
  Append([held, value](std::string*) {
    held->SetSignaledValue(value);
    return true;
  });
}

void CommandBuffer::EncodeWaitForEvent(SharedEvent* event, std::uint64_t value) {
  if (!event) return;
  Ref<SharedEvent> held = Ref<SharedEvent>::Share(event);
  // The weak_ptr keeps this command from holding the queue alive. The 20 ms timeout lets it notice
  // a released or stopping queue, so an event that is never signaled cannot block the worker
  // forever.
  std::weak_ptr<QueueCore> weak_core = core_;
  Append([held, value, weak_core](std::string* error) {
    // Waits as long as it takes, but gives up when the queue is released.
    while (!held->WaitUntilSignaledValue(value, 20)) {
      auto core = weak_core.lock();
      if (!core || core->Stopping()) {
        *error = "queue released while waiting for an event";
        return false;
      }
    }
    return true;
  });
}

// Null handlers, and handlers added after Commit, are ignored.
void CommandBuffer::AddScheduledHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  if (handler && status_ == CommandBufferStatus::NotEnqueued) scheduled_handlers_.push_back(std::move(handler));
}

void CommandBuffer::AddCompletedHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  if (handler && status_ == CommandBufferStatus::NotEnqueued) completed_handlers_.push_back(std::move(handler));
}

void CommandBuffer::Commit() {
  {
    std::lock_guard lock(mutex_);
    if (status_ != CommandBufferStatus::NotEnqueued) return;
    // An open encoder does not stop the commit; the buffer is still queued and fails when the
    // worker reaches it.
    if (encoder_open_) failed_encoding_ = true;
    status_ = CommandBufferStatus::Committed;
  }
  changed_.notify_all();
  // If Enqueue refuses the buffer, it fails at once and gives this reference back.
  Retain();  // the queue's reference until the buffer has run
  if (!core_->Enqueue(this)) {
    FailWithoutRunning("command queue released");
    Release();
  }
}

void CommandBuffer::SetStatus(CommandBufferStatus status) {
  {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  changed_.notify_all();
}

void CommandBuffer::RunHandlers(std::vector<Handler>& handlers) {
  for (auto& handler : handlers) handler(this);
  // Because the list is cleared, running it a second time calls nothing.
  handlers.clear();  // drops whatever the handlers captured
}

void CommandBuffer::RunOnWorker(const std::shared_ptr<QueueCore>&) {
  bool failed_encoding;
  {
    std::lock_guard lock(mutex_);
    start_time_ = HostTimeSeconds();
    failed_encoding = failed_encoding_;
  }
  if (failed_encoding) {
    FailWithoutRunning("committed with an encoder still open");
    return;
  }
  SetStatus(CommandBufferStatus::Scheduled);
  RunHandlers(scheduled_handlers_);
  std::string error;
  bool ok = true;
  // The first command that fails or throws stops the rest; its message becomes the buffer's error.
  for (auto& command : commands_) {
    try {
      ok = command(&error);
    } catch (const std::exception& e) {
      ok = false;
      error = e.what();
    } catch (...) {
      ok = false;
      error = "unknown failure";
    }
    if (!ok) break;
  }
  commands_.clear();  // releases the textures and buffers the commands held
  {
    std::lock_guard lock(mutex_);
    end_time_ = HostTimeSeconds();
    error_ = ok ? std::string() : error;
  }
  // Handlers see the final status, waiters wake only after the handlers ran.
  {
    // No notify here; waiters on handlers_done_ must not wake until the completed handlers have
    // seen this status.
    std::lock_guard lock(mutex_);
    status_ = ok ? CommandBufferStatus::Completed : CommandBufferStatus::Error;
  }
  RunHandlers(completed_handlers_);
  {
    std::lock_guard lock(mutex_);
    handlers_done_ = true;
  }
  changed_.notify_all();
}

void CommandBuffer::FailWithoutRunning(const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    // Keeps a start time already set by RunOnWorker. The status goes straight to Error without
    // passing Scheduled, but scheduled handlers still run.
    if (start_time_ == 0) start_time_ = HostTimeSeconds();
    end_time_ = HostTimeSeconds();
    error_ = error;
    status_ = CommandBufferStatus::Error;
    commands_.clear();
  }
  RunHandlers(scheduled_handlers_);
  RunHandlers(completed_handlers_);
  {
    std::lock_guard lock(mutex_);
    handlers_done_ = true;
  }
  changed_.notify_all();
}

void CommandBuffer::WaitUntilScheduled() const {
  std::unique_lock lock(mutex_);
  if (status_ == CommandBufferStatus::NotEnqueued) return;
  // Error is 5, so it passes >= Scheduled and a buffer that failed without running still releases
  // waiters.
  changed_.wait(lock, [&] { return status_ >= CommandBufferStatus::Scheduled; });
}

void CommandBuffer::WaitUntilCompleted() const {
  std::unique_lock lock(mutex_);
  // A buffer that was never committed returns at once instead of blocking forever.
  if (status_ == CommandBufferStatus::NotEnqueued) return;
  changed_.wait(lock, [&] { return handlers_done_; });
}

CommandBufferStatus CommandBuffer::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::string CommandBuffer::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

double CommandBuffer::GPUStartTime() const {
  std::lock_guard lock(mutex_);
  return start_time_;
}

double CommandBuffer::GPUEndTime() const {
  std::lock_guard lock(mutex_);
  return end_time_;
}

std::string CommandBuffer::Label() const {
  std::lock_guard lock(mutex_);
  return label_;
}

void CommandBuffer::SetLabel(std::string label) {
  std::lock_guard lock(mutex_);
  label_ = std::move(label);
}

}  // namespace qv::gpu
