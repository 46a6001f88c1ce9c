/*
 * Keeps a process-wide table from kernel name to definition, guarded by a mutex. Registering
 * replaces any earlier entry with the same name, and lookups return a copy of the definition.
 */
#include <mutex>
#include <string>
#include <unordered_map>

#include "kernel_registry.h"
#include "qv/gpu/kernel.h"

namespace qv::gpu {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, KernelDefinition> kernels;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // lives to process end; kernels may register late
  return *registry;
}

}  // namespace

bool RegisterKernel(const std::string& name, KernelDefinition definition) {
  // Empty names and definitions without a run callback are refused, so every stored kernel has
  // something to run.
  if (name.empty() || !definition.run) return false;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.kernels[name] = definition;
  return true;
}

bool IsKernelRegistered(const std::string& name) { return FindKernel(name).has_value(); }

std::optional<KernelDefinition> FindKernel(const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const auto it = r.kernels.find(name);
  if (it == r.kernels.end()) return std::nullopt;
  return it->second;
}

}  // namespace qv::gpu
