// The layers drawn over the first projection layer: each layer's snapshot
// and, for each eye it shows to, its pose in that eye's frame as the
// projection's views were located for the frame.
#pragma once

#include <openxr_compat.h>

#include <vector>

#include "swapchain/frame_image_source.h"

namespace tavrel {

class Space;
class Swapchain;

// The first projection layer's views: the eyes the layers are seen from.
struct ProjectionEyes {
  const Space* space = nullptr;
  uint32_t view_count = 0;
  XrPosef pose[2]{};
  XrFovf fov[2]{};
};

// Each returns true when the layer was added (it is then drawn), false when
// it is skipped for this frame: no snapshot yet, its space not located, or
// no eye it shows to. The layers were validated before.
bool AddQuadLayer(const XrCompositionLayerQuad& quad, Swapchain& swapchain, const ProjectionEyes& eyes, XrTime time,
                  std::vector<LayerImageSource>* layers);
bool AddCylinderLayer(const XrCompositionLayerCylinderKHR& cylinder, Swapchain& swapchain, const ProjectionEyes& eyes,
                      XrTime time, std::vector<LayerImageSource>* layers);
// A projection layer after the first: each of its views over the same eye.
// swapchains holds each view's swapchain.
bool AddProjectionLayer(const XrCompositionLayerProjection& projection, Swapchain* const swapchains[2],
                        const ProjectionEyes& eyes, XrTime time, std::vector<LayerImageSource>* layers);

}  // namespace tavrel
