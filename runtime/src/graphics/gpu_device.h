// The process's GPU device (our layer over Vulkan), found through the GPU
// library at first need.
#pragma once

#include <qv/gpu/device.h>

namespace tavrel {

// The library that provides the default device, loaded like a system
// framework on first need.
inline constexpr const char* kMetalFrameworkPath = "libqv_gpu.so";

// The device, or null when it cannot be obtained; a later call tries again.
qv::gpu::Device* EnsureMetalDevice();

// Whether the current session uses Vulkan (selects the swapchain formats).
void SetVulkanSessionFlag(bool vulkan);
bool IsVulkanSession();

}  // namespace tavrel
