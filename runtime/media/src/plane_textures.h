// Wraps the two planes of a 10-bit 4:2:0 pixel buffer as textures, in
// place: the luma plane as R16Unorm of the buffer's size, the chroma plane
// as RG16Unorm of half the width and half the height (rounded down).
//
// Each texture holds a reference to the pixel buffer until the texture
// (and every view of it) is released.
#pragma once

#include "qv/gpu/device.h"
#include "qv/gpu/texture.h"
#include "qv/video/pixel_buffer.h"

namespace qv::media {

// Status codes of a wrap, with the values of the platform's video framework.
inline constexpr int kPlaneWrapSuccess = 0;
inline constexpr int kPlaneWrapInvalidArgument = -6661;
inline constexpr int kPlaneWrapInvalidPixelFormat = -6680;

struct WrappedPlanes {
  qv::gpu::Ref<qv::gpu::Texture> luma;
  qv::gpu::Ref<qv::gpu::Texture> chroma;
  int luma_status = kPlaneWrapInvalidArgument;
  int chroma_status = kPlaneWrapInvalidArgument;
  bool ok() const { return luma && chroma; }
};

WrappedPlanes WrapPixelBufferPlanes(qv::gpu::Device* device, qv::video::PixelBuffer* buffer);

}  // namespace qv::media
