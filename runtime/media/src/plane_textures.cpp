/*
 * Exposes the two planes of a 10-bit bi-planar pixel buffer as GPU textures over the buffer's own
 * memory, with no copy. WrapPixelBufferPlanes checks the inputs and format, then calls WrapPlane
 * once per plane. Each WrapPlane call takes its own buffer reference, which the texture's release
 * callback gives back.
 */
#include "plane_textures.h"

#include "qv/video/pixel_format.h"

namespace qv::media {

namespace {

qv::gpu::Ref<qv::gpu::Texture> WrapPlane(qv::gpu::Device* device, qv::video::PixelBuffer* buffer, int plane,
                                         qv::gpu::PixelFormat format, int width, int height, int* status) {
  // A chroma plane of a 1-pixel-wide buffer halves to width 0 and fails here, before any reference
  // is taken.
  if (width <= 0 || height <= 0) {
    *status = kPlaneWrapInvalidArgument;
    return {};
  }
  qv::gpu::TextureDescriptor d;
  d.format = format;
  d.width = static_cast<std::uint32_t>(width);
  d.height = static_cast<std::uint32_t>(height);
  d.usage = qv::gpu::kTextureUsageShaderRead | qv::gpu::kTextureUsageShaderWrite;
  buffer->Retain();  // given back when the texture's memory is let go
  auto texture = qv::gpu::Ref<qv::gpu::Texture>::Adopt(device->NewTextureWithBytesNoCopy(
      d, buffer->PlaneBaseAddress(plane), buffer->BytesPerRow(plane), [buffer] { buffer->Release(); }));
  if (!texture) {
    // With no texture the release callback never runs, so the reference taken above is returned
    // here.
    buffer->Release();
    *status = kPlaneWrapInvalidArgument;
    return {};
  }
  *status = kPlaneWrapSuccess;
  return texture;
}

}  // namespace

WrappedPlanes WrapPixelBufferPlanes(qv::gpu::Device* device, qv::video::PixelBuffer* buffer) {
  WrappedPlanes planes;
  // Null input keeps both statuses at their default, kPlaneWrapInvalidArgument, and both textures
  // empty.
  if (!device || !buffer) return planes;
  if (buffer->PixelFormat() != qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange) {
    planes.luma_status = planes.chroma_status = kPlaneWrapInvalidPixelFormat;
    return planes;
  }
  const int width = buffer->Width(), height = buffer->Height();
  planes.luma = WrapPlane(device, buffer, 0, qv::gpu::PixelFormat::R16Unorm, width, height, &planes.luma_status);
  // Halving rounds down: a 1921 x 1081 buffer gives a 960 x 540 chroma texture.
  planes.chroma =
      WrapPlane(device, buffer, 1, qv::gpu::PixelFormat::RG16Unorm, width / 2, height / 2, &planes.chroma_status);
  return planes;
}

}  // namespace qv::media
