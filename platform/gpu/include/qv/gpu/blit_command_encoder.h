// Records texture and buffer copies into a command buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qv/gpu/size.h"

namespace qv::gpu {

class Buffer;
class CommandBuffer;
class Texture;

class BlitCommandEncoder {
 public:
  // Copies every texel of every slice. Both textures need the same size,
  // slice count and texel size; otherwise the command buffer fails.
  void CopyFromTexture(Texture* source, Texture* destination);
  // Copies a region of one slice into another texture's slice.
  void CopyFromTexture(Texture* source, std::uint32_t source_slice, Origin2 source_origin, Size3 size,
                       Texture* destination, std::uint32_t destination_slice, Origin2 destination_origin);
  // Copies a region of one slice into a buffer, rows bytes_per_row apart.
  void CopyFromTexture(Texture* source, std::uint32_t source_slice, Origin2 source_origin, Size3 size,
                       Buffer* destination, std::size_t destination_offset, std::size_t bytes_per_row);
  void EndEncoding();

  explicit BlitCommandEncoder(CommandBuffer* owner) : owner_(owner) {}

 private:
  CommandBuffer* owner_;
  bool ended_ = false;
};

}  // namespace qv::gpu
