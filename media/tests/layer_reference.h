// Layer compositing the slow way: each pixel's ray followed in double
// precision through the layer's definition, the sub-image filtered texel by
// texel and blended in linear light.
#pragma once

#include <cstdint>

#include "qv/gpu/texture.h"
#include "tav_conv.h"

namespace qv::media::testing {

struct ReferenceHit {
  bool covered = false;
  bool near_edge = false;  // within rounding of the layer's outline: either answer is right
  double s = 0, t = 0;     // position in the sub-image, pixels
};

ReferenceHit ReferenceMap(const TavConvLayer& layer, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                          std::uint32_t y);

// Draws the layer over eye's picture (columns from target_x, width x height)
// texel by texel. Returns the pixels near the outline, which it leaves alone
// and marks in skip (width x height, 1 = skip).
void ReferenceComposite(const TavConvLayer& layer, qv::gpu::Texture& eye, std::uint32_t target_x,
                        std::uint32_t width, std::uint32_t height, std::uint8_t* skip);

}  // namespace qv::media::testing
