/*
 * Hands out one process-wide GPU device, created on the first successful call through a symbol of
 * a dynamically loaded library. It also keeps a flag recording whether the session uses Vulkan.
 */
#include "graphics/gpu_device.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace tavrel {
namespace {

std::atomic<qv::gpu::Device*> g_device{nullptr};
std::mutex g_device_mutex;
std::atomic<bool> g_vulkan_session{false};

using CreateSystemDefaultDevice = void* (*)();

}  // namespace

qv::gpu::Device* EnsureMetalDevice() {
  if (qv::gpu::Device* device = g_device.load(std::memory_order_acquire)) return device;
  std::lock_guard lock(g_device_mutex);
  // Checked again under the lock so that two racing first callers create the device only once. A
  // null result from create leaves the pointer null, so the next call retries.
  if (qv::gpu::Device* device = g_device.load(std::memory_order_acquire)) return device;
  // Kept open for the process's life, as the device is.
  void* library = dlopen(kMetalFrameworkPath, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) return nullptr;
  auto create = reinterpret_cast<CreateSystemDefaultDevice>(dlsym(library, "qv_gpu_default_device"));
  if (create == nullptr) return nullptr;
  auto* device = static_cast<qv::gpu::Device*>(create());
  g_device.store(device, std::memory_order_release);
  return device;
}

void SetVulkanSessionFlag(bool vulkan) { g_vulkan_session.store(vulkan); }
bool IsVulkanSession() { return g_vulkan_session.load(); }

}  // namespace tavrel
