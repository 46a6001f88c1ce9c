/*
 * Writes the frame index as 32 black or white blocks across the image width, and reads it back
 * from a texture by sampling the block centres.
 */
#include "frame_index_code.h"

#include <qv/gpu/texture.h>

namespace xr_sample {

bool CodeBitAt(uint32_t frame_index, uint32_t x, uint32_t width) {
  uint32_t block = static_cast<uint32_t>((static_cast<uint64_t>(x) * kCodeBits) / width);
  return ((frame_index >> (kCodeBits - 1 - block)) & 1u) != 0;
}

uint32_t DecodeFrameIndex(const qv::gpu::Texture& texture, uint32_t slice) {
  uint32_t value = 0;
  const uint32_t width = texture.Width();
  for (uint32_t bit = 0; bit < kCodeBits; ++bit) {
    // Centre of block bit: for width 64 and bit 5, 11*64/64 = 11, inside block 5 (x 10 and 11);
    // row 16 is read, and green above 0.5 is a 1.
    uint32_t x = static_cast<uint32_t>((static_cast<uint64_t>(2 * bit + 1) * width) / (2 * kCodeBits));
    float green = texture.Read(x, kCodeBandRows / 2, slice).g;
    value = (value << 1) | (green > 0.5f ? 1u : 0u);
  }
  return value;
}

}  // namespace xr_sample
