// Records compute dispatches into a command buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <vector>

#include "qv/gpu/buffer.h"
#include "qv/gpu/kernel.h"
#include "qv/gpu/library.h"
#include "qv/gpu/size.h"
#include "qv/gpu/texture.h"

namespace qv::gpu {

class Buffer;
class CommandBuffer;
class ComputePipelineState;
class Texture;

class ComputeCommandEncoder {
 public:
  void SetComputePipelineState(ComputePipelineState* pipeline);
  void SetTexture(Texture* texture, std::size_t index);
  void SetBuffer(Buffer* buffer, std::size_t offset, std::size_t index);
  // Copies length bytes now; the kernel sees the copy.
  void SetBytes(const void* bytes, std::size_t length, std::size_t index);
  // groups x threads_per_group threads; the kernel checks its own bounds.
  void DispatchThreadgroups(Size3 threadgroups, Size3 threads_per_threadgroup);
  // Enough groups to cover threads; the grid's thread count is threads.
  void DispatchThreads(Size3 threads, Size3 threads_per_threadgroup);
  void EndEncoding();

  explicit ComputeCommandEncoder(CommandBuffer* owner) : owner_(owner) {}

 private:
  void Dispatch(const DispatchGrid& grid);

  CommandBuffer* owner_;
  bool ended_ = false;
  Ref<ComputePipelineState> pipeline_;
  std::array<Ref<Texture>, kMaxTextureBindings> textures_;
  std::array<Ref<Buffer>, kMaxBufferBindings> buffers_;
  std::array<std::size_t, kMaxBufferBindings> buffer_offsets_{};
  std::array<std::vector<unsigned char>, kMaxBufferBindings> inline_bytes_;
};

}  // namespace qv::gpu
