// Compute kernels: C++ functions registered under a name.
//
// A dispatch calls the kernel once per threadgroup, so one call can handle
// all threads of a group in a loop the compiler can vectorise. A kernel may
// also have a setup step that runs once per dispatch, before any group, and
// whose result (for example tables that depend only on the bound arguments)
// every group call receives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qv/gpu/size.h"

namespace qv::gpu {

class Texture;

constexpr std::size_t kMaxTextureBindings = 16;
constexpr std::size_t kMaxBufferBindings = 16;
constexpr std::uint32_t kMaxThreadsPerThreadgroup = 1024;

// What the encoder bound when the dispatch was recorded.
struct KernelArguments {
  std::array<Texture*, kMaxTextureBindings> textures{};
  // Buffer bindings: a Buffer's contents at its offset, or bytes set inline.
  std::array<void*, kMaxBufferBindings> buffers{};
  std::array<std::size_t, kMaxBufferBindings> buffer_lengths{};

  template <typename T>
  const T* BufferAs(std::size_t index) const {
    return buffer_lengths[index] >= sizeof(T) ? static_cast<const T*>(buffers[index]) : nullptr;
  }
};

struct DispatchGrid {
  Size3 threadgroups;             // groups in the grid
  Size3 threads_per_threadgroup;  // threads in one group
  Size3 threads;                  // threads in the grid (may be less than groups x size)
};

// Thread position in the grid of the first thread of a group.
inline Size3 FirstThreadOfGroup(const DispatchGrid& grid, Size3 group) {
  return {group.width * grid.threads_per_threadgroup.width,
          group.height * grid.threads_per_threadgroup.height,
          group.depth * grid.threads_per_threadgroup.depth};
}

using KernelSetup = std::shared_ptr<const void> (*)(const KernelArguments& args, const DispatchGrid& grid);
using KernelGroup = void (*)(const KernelArguments& args, const DispatchGrid& grid, const void* setup_state,
                             Size3 group);

struct KernelDefinition {
  KernelGroup run = nullptr;
  KernelSetup setup = nullptr;  // optional
};

// Registers (or replaces) a kernel under name in the process-wide table.
// Returns false for an empty name or a definition without run.
bool RegisterKernel(const std::string& name, KernelDefinition definition);
bool IsKernelRegistered(const std::string& name);

}  // namespace qv::gpu
