// The compute kernel that draws one layer over one eye's picture, in place.
//
// Bindings: texture 0 the eye texture (read and written), 1 the layer's
// image; buffer 0 CompositeParams, buffer 1 the layer's sub-image decoded by
// the decode_layer kernel. One threadgroup per kCompositeGroupRows
// rows of the box; rows outside the box are not touched.
#pragma once

#include <cstdint>

#include "layer_projection.h"
#include "tav_conv.h"

namespace qv::media {

inline constexpr const char* kCompositeLayerKernelName = "composite_layer";
inline constexpr std::uint32_t kCompositeGroupRows = 8;

struct CompositeParams {
  TavConvLayer layer;            // its texture pointer is not read
  std::uint32_t target_x = 0;    // the picture's first column in the eye texture
  std::uint32_t width = 0, height = 0;  // the picture
  LayerView view;                // the layer as seen from the picture (MakeLayerView)
  PixelBox box;                  // the part of the picture to draw in
};

// Registers the kernel with the GPU stand-in (idempotent).
void RegisterCompositeLayerKernel();

}  // namespace qv::media
