// The depth pooling kernel: one thread per output value, reading the
// window of source texels that maps onto it.
#include <qv/gpu/kernel.h>
#include <qv/gpu/pixel_format.h>
#include <qv/gpu/texture.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "streaming/depth_readback.h"

namespace kest {
namespace {

struct Sizes {
  uint32_t source_width, source_height, width, height;
};

// Reads depth as stored: the float at the start of each texel for the depth
// formats (decided once per dispatch group, not per texel); other formats go
// through the texture's own decode.
class DepthReader {
 public:
  explicit DepthReader(const qv::gpu::Texture& texture)
      : texture_(texture),
        stride_(texture.Format() == qv::gpu::PixelFormat::Depth32Float ||
                        texture.Format() == qv::gpu::PixelFormat::Depth32Float_Stencil8
                    ? qv::gpu::BytesPerPixel(texture.Format())
                    : 0) {}

  float At(uint32_t x, uint32_t y) const {
    if (stride_ == 0) return texture_.Read(x, y).x;
    float value;
    std::memcpy(&value, texture_.Row(y) + static_cast<size_t>(x) * stride_, sizeof value);
    return value;
  }

 private:
  const qv::gpu::Texture& texture_;
  size_t stride_;  // 0: decode through the texture
};

// [begin, end) of the source range that output index i of n covers out of
// total, widened to one texel when empty. 32-bit unsigned as on the GPU.
void Window(uint32_t i, uint32_t n, uint32_t total, uint32_t* begin, uint32_t* end) {
  *begin = i * total / n;
  *end = (i + 1) * total / n;
  if (*end <= *begin) *end = *begin + 1;
}

// The map value of a pooled depth, truncated. NaN (a window holding one)
// has no defined depth and gives 0, the code of no surface; converting it
// unchecked would be undefined.
uint16_t DepthCode(float pooled) {
  if (std::isnan(pooled)) return 0;
  return static_cast<uint16_t>(std::clamp(pooled, 0.0f, 1.0f) * 65535.0f);
}

template <bool kMax>
void RunGroup(const qv::gpu::KernelArguments& args, const qv::gpu::DispatchGrid& grid, const void*,
              qv::gpu::Size3 group) {
  const qv::gpu::Texture* source = args.textures[0];
  auto* out = static_cast<uint16_t*>(args.buffers[0]);
  const Sizes* sizes = args.BufferAs<Sizes>(1);
  if (source == nullptr || out == nullptr || sizes == nullptr || sizes->width == 0 || sizes->height == 0) return;
  if (args.buffer_lengths[0] < static_cast<size_t>(sizes->width) * sizes->height * sizeof(uint16_t)) return;
  const qv::gpu::Size3 first = qv::gpu::FirstThreadOfGroup(grid, group);
  const uint32_t gx_end = std::min<uint32_t>(first.width + grid.threads_per_threadgroup.width, grid.threads.width);
  const uint32_t gy_end = std::min<uint32_t>(first.height + grid.threads_per_threadgroup.height, grid.threads.height);
  const uint32_t source_width = std::min(sizes->source_width, source->Width());
  const uint32_t source_height = std::min(sizes->source_height, source->Height());
  const DepthReader depth(*source);
  for (uint32_t gy = first.height; gy < gy_end && gy < sizes->height; ++gy) {
    uint32_t y0, y1;
    Window(gy, sizes->height, sizes->source_height, &y0, &y1);
    y1 = std::min(y1, source_height);
    for (uint32_t gx = first.width; gx < gx_end && gx < sizes->width; ++gx) {
      uint32_t x0, x1;
      Window(gx, sizes->width, sizes->source_width, &x0, &x1);
      x1 = std::min(x1, source_width);
      float pooled = 0.0f;
      float sum = 0.0f;
      uint32_t count = 0;
      for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
          const float d = depth.At(x, y);
          if (kMax) {
            pooled = std::max(pooled, d);
          } else {
            sum += d;
            ++count;
          }
        }
      }
      if (!kMax) pooled = count > 0 ? sum / static_cast<float>(count) : 0.0f;
      out[static_cast<size_t>(gy) * sizes->width + gx] = DepthCode(pooled);
    }
  }
}

}  // namespace

void RegisterDepthDownsampleKernel(bool use_max) {
  qv::gpu::RegisterKernel(kDepthDownsampleKernelName, {use_max ? &RunGroup<true> : &RunGroup<false>, nullptr});
}

}  // namespace kest
