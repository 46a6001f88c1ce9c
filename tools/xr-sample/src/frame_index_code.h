// The frame index drawn into the pixels: 32 blocks across the top band of
// the image, white for a 1 bit, black for a 0 bit, most significant first.
#pragma once

#include <cstdint>

namespace qv::gpu {
class Texture;
}

namespace xr_sample {

inline constexpr uint32_t kCodeBits = 32;
inline constexpr uint32_t kCodeBandRows = 32;

// Block i covers x in [i*width/32, (i+1)*width/32).
bool CodeBitAt(uint32_t frame_index, uint32_t x, uint32_t width);
// Reads the code back from a texture slice (by sampling each block's centre).
uint32_t DecodeFrameIndex(const qv::gpu::Texture& texture, uint32_t slice);

}  // namespace xr_sample
