/*
 * Turns quad, cylinder and extra projection layers into per-eye TavConvLayer entries, each paired
 * with a snapshot of its swapchain. Each public Add function takes the snapshot, locates the
 * layer's space in the first projection layer's space at the frame time, and builds one entry per
 * eye. Each entry's pose is relative to that eye and its field of view is given as tangents. A
 * layer is not appended when its snapshot has no picture, its space is not fully located, or it
 * shows to no eye. The snapshot is taken before those checks, so the swapchain is marked
 * referenced even when the layer is then skipped.
 */
#include "frame/layer_sources.h"

#include <cmath>

#include "config/config.h"
#include "spaces/pose_math.h"
#include "spaces/space.h"
#include "entry/runtime.h"
#include "swapchain/swapchain.h"

namespace tavrel {
namespace {

// Only these two blending bits reach entry.flags; every other layer flag is dropped by the mask in
// EyeEntry.
constexpr XrCompositionLayerFlags kBlendFlags =
    XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT | XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;

// The pose, given in space, in the projection's space at time; false when
// either space is not located.
bool InProjectionSpace(XrSpace space_handle, const XrPosef& pose, const ProjectionEyes& eyes, XrTime time,
                       XrPosef* out) {
  const Space* space = Runtime::FromHandle<Space>(space_handle);
  // A null eyes.space means no projection space is known, so no layer can be placed.
  if (space == nullptr || eyes.space == nullptr) return false;
  XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
  if (XR_FAILED(space->LocateSpace(eyes.space, time, &location))) return false;
  constexpr XrSpaceLocationFlags kLocated = XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
  // Position and orientation must both be valid; a space tracked in orientation only still skips
  // the layer. The result composes the located space pose with the layer's own pose.
  if ((location.locationFlags & kLocated) != kLocated) return false;
  *out = ComposePose(location.pose, pose);
  return true;
}

// The snapshot of the sub-image; the swapchain is copied from now on.
FrameImageSource Snapshot(Swapchain& swapchain, const XrSwapchainSubImage& sub_image) {
  // The reference mark is stamped with the current steady time. In AtEndFrame mode the pending
  // snapshot is flushed before the last released image source for the sub-image's array layer is
  // read.
  swapchain.MarkReferencedByLayer(SteadyNowNs());
  if (swapchain.SnapshotAtMode() == SnapshotMode::AtEndFrame) swapchain.FlushPendingSnapshot();
  return swapchain.GetLastReleasedFrameImageSource(sub_image.imageArrayIndex);
}

// The eye's side of a layer whose pose is known in the projection's space.
TavConvLayer EyeEntry(const ProjectionEyes& eyes, uint32_t eye, const XrPosef& pose, uint32_t kind,
                      XrCompositionLayerFlags flags, const XrSwapchainSubImage& sub_image) {
  TavConvLayer entry{};
  entry.rect_x = sub_image.imageRect.offset.x;
  entry.rect_y = sub_image.imageRect.offset.y;
  entry.rect_width = sub_image.imageRect.extent.width;
  entry.rect_height = sub_image.imageRect.extent.height;
  entry.eye = eye;
  entry.kind = kind;
  entry.flags = static_cast<uint32_t>(flags & kBlendFlags);
  // The placed pose is re-expressed relative to this eye's located pose, so the entry's position
  // and orientation are in the eye's frame.
  const XrPosef in_eye = RelativePose(eyes.pose[eye], pose, true);
  const XrQuaternionf& q = in_eye.orientation;
  entry.orientation[0] = q.x, entry.orientation[1] = q.y, entry.orientation[2] = q.z, entry.orientation[3] = q.w;
  entry.position[0] = in_eye.position.x, entry.position[1] = in_eye.position.y, entry.position[2] = in_eye.position.z;
  const XrFovf& fov = eyes.fov[eye];
  // These are raw tangents, not negated: an angleLeft of -0.785 rad gives eye_fov[0] of about -1.
  entry.eye_fov[0] = std::tan(fov.angleLeft), entry.eye_fov[1] = std::tan(fov.angleRight);
  entry.eye_fov[2] = std::tan(fov.angleUp), entry.eye_fov[3] = std::tan(fov.angleDown);
  return entry;
}

bool ShowsTo(XrEyeVisibility visibility, uint32_t eye, uint32_t view_count) {
  // One view serves both eyes.
  if (view_count == 1) return eye == 0;
  return visibility == XR_EYE_VISIBILITY_BOTH || (visibility == XR_EYE_VISIBILITY_LEFT && eye == 0) ||
         (visibility == XR_EYE_VISIBILITY_RIGHT && eye == 1);
}

// A quad or cylinder: one image, seen by the eyes its visibility names.
bool AddPlacedLayer(XrSpace space, const XrPosef& pose, XrEyeVisibility visibility, XrCompositionLayerFlags flags,
                    const XrSwapchainSubImage& sub_image, uint32_t kind, const float shape[4], Swapchain& swapchain,
                    const ProjectionEyes& eyes, XrTime time, std::vector<LayerImageSource>* layers) {
  LayerImageSource layer;
  layer.image = Snapshot(swapchain, sub_image);
  XrPosef placed;
  if (!layer.image.HasPicture() || !InProjectionSpace(space, pose, eyes, time, &placed)) return false;
  bool any = false;
  for (uint32_t eye = 0; eye < 2; ++eye) {
    if (!ShowsTo(visibility, eye, eyes.view_count)) continue;
    layer.eyes[eye] = EyeEntry(eyes, eye, placed, kind, flags, sub_image);
    // EyeEntry leaves shape zeroed; the caller's four shape values are copied in afterwards.
    for (int i = 0; i < 4; ++i) layer.eyes[eye].shape[i] = shape[i];
    layer.shows[eye] = any = true;
  }
  // One LayerImageSource carries both eyes' entries, and shows marks which of the two are filled.
  if (any) layers->push_back(std::move(layer));
  return any;
}

}  // namespace

bool AddQuadLayer(const XrCompositionLayerQuad& quad, Swapchain& swapchain, const ProjectionEyes& eyes, XrTime time,
                  std::vector<LayerImageSource>* layers) {
  // A quad's shape is its width and height; the last two slots stay zero.
  const float shape[4] = {quad.size.width, quad.size.height, 0, 0};
  return AddPlacedLayer(quad.space, quad.pose, quad.eyeVisibility, quad.layerFlags, quad.subImage, TAV_CONV_LAYER_QUAD,
                        shape, swapchain, eyes, time, layers);
}

bool AddCylinderLayer(const XrCompositionLayerCylinderKHR& cylinder, Swapchain& swapchain, const ProjectionEyes& eyes,
                      XrTime time, std::vector<LayerImageSource>* layers) {
  // A cylinder's shape is its radius, central angle and aspect ratio; the last slot stays zero.
  const float shape[4] = {cylinder.radius, cylinder.centralAngle, cylinder.aspectRatio, 0};
  return AddPlacedLayer(cylinder.space, cylinder.pose, cylinder.eyeVisibility, cylinder.layerFlags, cylinder.subImage,
                        TAV_CONV_LAYER_CYLINDER, shape, swapchain, eyes, time, layers);
}

bool AddProjectionLayer(const XrCompositionLayerProjection& projection, Swapchain* const swapchains[2],
                        const ProjectionEyes& eyes, XrTime time, std::vector<LayerImageSource>* layers) {
  bool any = false;
  // The loop runs over the smallest of the first projection's view count, this layer's view count
  // and 2. Each visited eye needs a non-null swapchains[eye].
  for (uint32_t eye = 0; eye < eyes.view_count && eye < projection.viewCount && eye < 2; ++eye) {
    const XrCompositionLayerProjectionView& view = projection.views[eye];
    LayerImageSource layer;
    layer.image = Snapshot(*swapchains[eye], view.subImage);
    XrPosef placed;
    // Views are skipped one at a time, so one eye can be added while the other is dropped.
    if (!layer.image.HasPicture() || !InProjectionSpace(projection.space, view.pose, eyes, time, &placed)) continue;
    layer.eyes[eye] = EyeEntry(eyes, eye, placed, TAV_CONV_LAYER_PROJECTION, projection.layerFlags, view.subImage);
    const XrFovf& fov = view.fov;
    float* shape = layer.eyes[eye].shape;
    // Here shape holds this view's own field of view, while eye_fov holds the first projection's
    // field of view for the same eye.
    shape[0] = std::tan(fov.angleLeft), shape[1] = std::tan(fov.angleRight);
    shape[2] = std::tan(fov.angleUp), shape[3] = std::tan(fov.angleDown);
    layer.shows[eye] = any = true;
    // Each view becomes its own LayerImageSource with only its one eye shown.
    layers->push_back(std::move(layer));
  }
  return any;
}

}  // namespace tavrel
