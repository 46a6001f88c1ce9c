// Where a layer lands in one eye's picture: for each pixel of the picture,
// the ray through its centre is followed into the layer's frame and, where
// it meets the layer, gives the position in the layer's sub-image.
//
// The picture spans the eye's field of view edge to edge; pixel (x, y) looks
// along (tan_x, tan_y, -1) with tan_x running from the left tangent to the
// right one and tan_y from the upper to the lower.
#pragma once

#include <cstdint>

#include "tav_conv.h"

namespace qv::media {

// Pixels [x0, x1) x [y0, y1) of the picture; empty when x0 >= x1 or y0 >= y1.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// One layer as seen from one eye's picture of width x height pixels.
struct LayerView {
  std::uint32_t kind = TAV_CONV_LAYER_QUAD;
  // The eye in the layer's frame, and the ray direction of pixel centre
  // (x, y) there: base + x step_x + y step_y.
  float origin[3] = {};
  float base[3] = {}, step_x[3] = {}, step_y[3] = {};
  // Quad: width, height. Cylinder: radius, central angle, height.
  // Projection: tangents left, right, up, down.
  float shape[4] = {};
  float rect_width = 0, rect_height = 0;
  bool usable = false;  // finite, non-degenerate numbers
};

LayerView MakeLayerView(const TavConvLayer& layer, std::uint32_t width, std::uint32_t height);

// The pixels the layer may cover: a box around its outline, or the whole
// picture where the outline does not tell (behind the eye, cylinders seen
// from odd places, projections).
PixelBox LayerBounds(const TavConvLayer& layer, const LayerView& view, std::uint32_t width, std::uint32_t height);

// Pixels x0 .. x0 + n - 1 of row y: covered[i] is 1 where the ray meets the
// layer, and then s[i], t[i] are the position in the sub-image in pixels
// from its top left corner (within [0, rect_width) x [0, rect_height)).
void MapRow(const LayerView& view, int y, int x0, int n, float* s, float* t, std::uint8_t* covered);

}  // namespace qv::media
