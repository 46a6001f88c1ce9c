// The filtering arithmetic of Texture::Sample, for kernels that precompute it.
//
// Bilinear filtering at pixel coordinate c (texel centres at i + 0.5) takes
// texels i0 and i1 and weight w of i1. The weight is quantised to 1/256 as
// filtering hardware does; indices are clamped to the edge. Sample blends
// each column's two texels vertically first, then the two columns
// horizontally, every step with BilinearLerp; a kernel that does the same
// over the taps of BilinearTap gets exactly what Sample returns.
#pragma once

#include <cstdint>

namespace qv::gpu {

struct BilinearTapInfo {
  std::int32_t i0 = 0;
  std::int32_t i1 = 0;
  float w = 0.0f;  // weight of i1, a multiple of 1/256 in [0, 1)
};

BilinearTapInfo BilinearTap(float coordinate, std::uint32_t size);

inline float BilinearLerp(float a, float b, float w) { return a * (1.0f - w) + b * w; }

}  // namespace qv::gpu
