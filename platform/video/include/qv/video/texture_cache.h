// Wraps pixel-buffer planes as GPU textures without copying: plane 0 as a
// one-channel 16-bit texture (R16Unorm), plane 1 as a two-channel one
// (RG16Unorm, Cb then Cr). A wrapped texture reads and writes the buffer's
// own memory and holds a reference to the buffer until the texture and
// every view of it are released.
#pragma once

#include <cstddef>
#include <memory>

#include "qv/gpu/device.h"
#include "qv/gpu/pixel_format.h"
#include "qv/gpu/texture.h"
#include "qv/video/pixel_buffer.h"
#include "qv/video/video_status.h"

namespace qv::video {

class TextureCache {
 public:
  // kInvalidArgument for a null device. The cache keeps a reference to it.
  static VideoStatus Create(gpu::Device* device, std::unique_ptr<TextureCache>* out);
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // A width x height texture over one plane of the buffer. The format must
  // match the plane's samples (R16Unorm for plane 0, RG16Unorm for plane 1)
  // and the size must fit in the plane: otherwise kInvalidPixelFormat or
  // kInvalidArgument, and *out stays empty.
  VideoStatus CreateTextureFromImage(PixelBuffer* buffer, gpu::PixelFormat format, int width, int height,
                                     std::size_t plane, gpu::Ref<gpu::Texture>* out);

  gpu::Device* Device() const { return device_; }

 private:
  explicit TextureCache(gpu::Device* device) : device_(device) {}
  gpu::Device* device_;
};

// Both planes of a 10-bit 4:2:0 buffer as the conversion writes them: luma
// at the buffer's size, chroma at half the width and half the height
// (rounded down).
struct WrappedPlanes {
  gpu::Ref<gpu::Texture> luma;
  gpu::Ref<gpu::Texture> chroma;
  VideoStatus luma_status = VideoStatus::kInvalidArgument;
  VideoStatus chroma_status = VideoStatus::kInvalidArgument;
  bool ok() const { return luma && chroma; }
};

WrappedPlanes WrapPlanes(TextureCache& cache, PixelBuffer* buffer);

}  // namespace qv::video
