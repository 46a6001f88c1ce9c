// A queue that runs committed command buffers in order on its own worker.
#pragma once

#include <memory>
#include <string>

#include "qv/gpu/object.h"

namespace qv::gpu {

class CommandBuffer;
class Device;
struct QueueCore;

class CommandQueue : public Object {
 public:
  Device* GetDevice() const { return device_; }
  std::string Label() const;
  void SetLabel(std::string label);
  // A new, empty command buffer bound to this queue; the caller owns it.
  CommandBuffer* NewCommandBuffer();

 private:
  friend class Device;
  explicit CommandQueue(Device* device);
  // Finishes what was committed, then stops the worker.
  ~CommandQueue() override;

  Device* device_;
  std::shared_ptr<QueueCore> core_;
};

}  // namespace qv::gpu
