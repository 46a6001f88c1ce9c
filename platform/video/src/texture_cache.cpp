/*
 * Wraps the planes of a 10-bit bi-planar video-range pixel buffer as GPU textures that read and
 * write the buffer's memory in place. Create retains the device for the cache's lifetime, and the
 * destructor releases it. Each texture holds a retain on its buffer, which the texture's release
 * callback gives back, so the buffer outlives every texture made from it. WrapPlanes makes the
 * full-size luma texture from plane 0 and the half-size chroma texture from plane 1.
 */
#include "qv/video/texture_cache.h"

namespace qv::video {
namespace {

// Plane 0 holds one 16-bit luma sample per pixel, and plane 1 interleaves Cb and Cr, so it needs a
// two-channel format.
gpu::PixelFormat PlaneFormat(std::size_t plane) {
  return plane == 0 ? gpu::PixelFormat::R16Unorm : gpu::PixelFormat::RG16Unorm;
}

}  // namespace

VideoStatus TextureCache::Create(gpu::Device* device, std::unique_ptr<TextureCache>* out) {
  if (out == nullptr) return VideoStatus::kInvalidArgument;
  out->reset();
  if (device == nullptr) return VideoStatus::kInvalidArgument;
  device->Retain();
  out->reset(new TextureCache(device));
  return VideoStatus::kOk;
}

TextureCache::~TextureCache() { device_->Release(); }

VideoStatus TextureCache::CreateTextureFromImage(PixelBuffer* buffer, gpu::PixelFormat format, int width,
                                                 int height, std::size_t plane, gpu::Ref<gpu::Texture>* out) {
  if (out == nullptr) return VideoStatus::kInvalidArgument;
  out->reset();
  if (buffer == nullptr || plane >= buffer->PlaneCount()) return VideoStatus::kInvalidArgument;
  if (buffer->PixelFormat() != kPixelFormat420YpCbCr10BiPlanarVideoRange || format != PlaneFormat(plane)) {
    return VideoStatus::kInvalidPixelFormat;
  }
  // A texture may cover less than its plane but never more, since it reads straight from the
  // plane's memory.
  if (width <= 0 || height <= 0 || width > buffer->PlaneWidth(plane) || height > buffer->PlaneHeight(plane)) {
    return VideoStatus::kInvalidArgument;
  }

  gpu::TextureDescriptor descriptor;
  descriptor.format = format;
  descriptor.width = static_cast<std::uint32_t>(width);
  descriptor.height = static_cast<std::uint32_t>(height);
  descriptor.usage = gpu::kTextureUsageShaderRead | gpu::kTextureUsageShaderWrite;
  buffer->Retain();  // given back when the texture lets go of the memory
  gpu::Texture* texture = device_->NewTextureWithBytesNoCopy(descriptor, buffer->PlaneBaseAddress(plane),
                                                             buffer->BytesPerRow(plane), [buffer] { buffer->Release(); });
  if (texture == nullptr) {
    // No texture means the callback will never run, so the retain taken above is returned here.
    buffer->Release();
    return VideoStatus::kInvalidArgument;
  }
  *out = gpu::Ref<gpu::Texture>::Adopt(texture);
  return VideoStatus::kOk;
}

WrappedPlanes WrapPlanes(TextureCache& cache, PixelBuffer* buffer) {
  WrappedPlanes planes;
  if (buffer == nullptr) return planes;
  planes.luma_status = cache.CreateTextureFromImage(buffer, gpu::PixelFormat::R16Unorm, buffer->Width(),
                                                    buffer->Height(), 0, &planes.luma);
  planes.chroma_status = cache.CreateTextureFromImage(buffer, gpu::PixelFormat::RG16Unorm, buffer->Width() / 2,
                                                      buffer->Height() / 2, 1, &planes.chroma);
  return planes;
}

}  // namespace qv::video
