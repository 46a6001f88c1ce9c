// A linear block of memory visible to kernels and to the CPU.
#pragma once

#include <cstddef>
#include <vector>

#include "qv/gpu/object.h"

namespace qv::gpu {

class Device;

class Buffer : public Object {
 public:
  Device* GetDevice() const { return device_; }
  void* Contents() { return bytes_.data(); }
  const void* Contents() const { return bytes_.data(); }
  std::size_t Length() const { return bytes_.size(); }

 private:
  friend class Device;
  Buffer(Device* device, std::size_t length) : device_(device), bytes_(length) {}
  ~Buffer() override = default;

  Device* device_;
  std::vector<unsigned char> bytes_;
};

}  // namespace qv::gpu
