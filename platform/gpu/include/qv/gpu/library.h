// A compiled set of kernels and the functions taken from it.
#pragma once

#include <string>
#include <vector>

#include "qv/gpu/kernel.h"
#include "qv/gpu/object.h"

namespace qv::gpu {

class Device;

// Built only by Library and destroyed only through Release, because its constructor and destructor
// are private. It carries a name and a copy of one kernel definition.
class Function : public Object {
 public:
  const std::string& Name() const { return name_; }
  const KernelDefinition& Definition() const { return definition_; }

 private:
  friend class Library;
  Function(std::string name, KernelDefinition definition)
      : name_(std::move(name)), definition_(definition) {}
  ~Function() override = default;

  std::string name_;
  KernelDefinition definition_;
};

// Built only by Device. It keeps the names and definitions passed to its constructor.
class Library : public Object {
 public:
  Device* GetDevice() const { return device_; }
  const std::vector<std::string>& FunctionNames() const { return names_; }
  // Null when the library has no function of that name; the caller owns the result.
  Function* NewFunction(const std::string& name) const;

 private:
  friend class Device;
  Library(Device* device, std::vector<std::string> names, std::vector<KernelDefinition> definitions)
      : device_(device), names_(std::move(names)), definitions_(std::move(definitions)) {}
  ~Library() override = default;

  Device* device_;
  std::vector<std::string> names_;
  std::vector<KernelDefinition> definitions_;
};

// Built only by Device. It holds one kernel definition under its function name.
class ComputePipelineState : public Object {
 public:
  Device* GetDevice() const { return device_; }
  const std::string& FunctionName() const { return name_; }
  const KernelDefinition& Definition() const { return definition_; }
  // Returns kMaxThreadsPerThreadgroup (1024) whatever the kernel is.
  std::uint32_t MaxTotalThreadsPerThreadgroup() const { return kMaxThreadsPerThreadgroup; }

 private:
  friend class Device;
  ComputePipelineState(Device* device, std::string name, KernelDefinition definition)
      : device_(device), name_(std::move(name)), definition_(definition) {}
  ~ComputePipelineState() override = default;

  Device* device_;
  std::string name_;
  KernelDefinition definition_;
};

}  // namespace qv::gpu
