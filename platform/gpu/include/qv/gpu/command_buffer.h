// A recorded list of GPU work that a queue runs as one unit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qv/gpu/object.h"

namespace qv::gpu {

class BlitCommandEncoder;
class ComputeCommandEncoder;
class SharedEvent;
struct QueueCore;

enum class CommandBufferStatus : std::uint32_t {
  NotEnqueued = 0,
  Enqueued = 1,
  Committed = 2,
  Scheduled = 3,
  Completed = 4,
  Error = 5,
};

class CommandBuffer : public Object {
 public:
  using Handler = std::function<void(CommandBuffer* buffer)>;

  // Encoders belong to the command buffer; call EndEncoding before starting
  // another one or committing. Null while another encoder is open or after Commit.
  BlitCommandEncoder* NewBlitCommandEncoder();
  ComputeCommandEncoder* NewComputeCommandEncoder();

  // Sets the event to value when the work before it is done.
  void EncodeSignalEvent(SharedEvent* event, std::uint64_t value);
  // Holds the work after it until the event reaches value.
  void EncodeWaitForEvent(SharedEvent* event, std::uint64_t value);

  // Handlers run on the queue's worker, in the order added.
  void AddScheduledHandler(Handler handler);
  void AddCompletedHandler(Handler handler);

  // Hands the buffer to its queue. A second call, or a call with an encoder
  // still open, does nothing but mark the buffer as failed in the latter case.
  void Commit();
  void WaitUntilScheduled() const;
  // Returns once the buffer finished (or failed) and its completed handlers ran.
  void WaitUntilCompleted() const;

  CommandBufferStatus Status() const;
  // Why the buffer failed; empty unless Status() is Error.
  std::string Error() const;
  // Host-clock seconds (see HostTimeSeconds) when the queue started and
  // finished running the buffer; 0 until then.
  double GPUStartTime() const;
  double GPUEndTime() const;

  std::string Label() const;
  void SetLabel(std::string label);

  // What the queue's worker runs; not for callers.
  using Command = std::function<bool(std::string* error)>;
  void RunOnWorker(const std::shared_ptr<QueueCore>& core);
  void FailWithoutRunning(const std::string& error);

 private:
  friend class CommandQueue;
  friend class BlitCommandEncoder;
  friend class ComputeCommandEncoder;
  explicit CommandBuffer(std::shared_ptr<QueueCore> core);
  ~CommandBuffer() override;

  void Append(Command command);
  void EncoderEnded();
  void SetStatus(CommandBufferStatus status);
  void RunHandlers(std::vector<Handler>& handlers);

  std::shared_ptr<QueueCore> core_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  CommandBufferStatus status_ = CommandBufferStatus::NotEnqueued;
  std::string error_;
  std::string label_;
  double start_time_ = 0;
  double end_time_ = 0;
  bool encoder_open_ = false;
  bool failed_encoding_ = false;
  bool handlers_done_ = false;
  std::vector<Command> commands_;
  std::vector<Handler> scheduled_handlers_;
  std::vector<Handler> completed_handlers_;
  std::vector<std::unique_ptr<BlitCommandEncoder>> blit_encoders_;
  std::vector<std::unique_ptr<ComputeCommandEncoder>> compute_encoders_;
};

}  // namespace qv::gpu
