/*
 * A compute kernel, registered once by name, fills an eye texture with either the depth layout or
 * the moving colour pattern, with the frame code in its top rows.
 */
#include "pattern_kernel.h"

#include <cstring>

#include <qv/gpu/kernel.h>
#include <qv/gpu/texture.h>

#include "frame_index_code.h"

namespace xr_sample {
namespace {

// One threadgroup draws a band of whole rows, so each row is a simple loop.
void DrawRows(const qv::gpu::KernelArguments& args, const qv::gpu::DispatchGrid& grid, const void*,
              qv::gpu::Size3 group) {
  qv::gpu::Texture* texture = args.textures[0];
  const auto* params = args.BufferAs<PatternParameters>(0);
  if (texture == nullptr || params == nullptr) return;
  const uint32_t width = texture->Width();
  const uint32_t height = texture->Height();
  // Threadgroup group.height draws its own band of rows; with 64 rows per group, group 2 draws
  // rows 128 to 191, and y1 clips the last band to the texture height.
  const uint32_t y0 = group.height * grid.threads_per_threadgroup.height;
  const uint32_t y1 = std::min(height, y0 + grid.threads_per_threadgroup.height);
  // Channels are written in the texture's byte order: blue first for BGRA formats, red first
  // otherwise.
  const bool bgra = texture->Format() == qv::gpu::PixelFormat::BGRA8Unorm ||
                    texture->Format() == qv::gpu::PixelFormat::BGRA8Unorm_sRGB;
  for (uint32_t y = y0; y < y1; ++y) {
    uint8_t* row = texture->Row(y);
    if (params->depth != 0) {
      auto* depth = reinterpret_cast<float*>(row);
      for (uint32_t x = 0; x < width; ++x) depth[x] = DepthPatternAt(x, y, width, height);
      continue;
    }
    // A 16-pixel white bar moves 8 pixels each frame and wraps at the width.
    const uint32_t bar = (params->frame_index * 8u) % width;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t r, g, b;
      if (y < kCodeBandRows) {
        uint8_t v = CodeBitAt(params->frame_index, x, width) ? 255 : 0;
        r = g = b = v;
      } else {
        r = static_cast<uint8_t>((x * 255u) / width);
        g = static_cast<uint8_t>(((y + params->frame_index * 4u) * 255u / height) & 0xff);
        b = params->eye == 0 ? 64 : 192;
        if (x >= bar && x < bar + 16) r = g = b = 255;
      }
      uint8_t* texel = row + 4 * x;
      texel[0] = bgra ? b : r;
      texel[1] = g;
      texel[2] = bgra ? r : b;
      texel[3] = 255;
    }
  }
}

}  // namespace

float DepthPatternAt(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  // The split uses integer halves, so with an odd height the middle row falls in the bottom half.
  if (y >= height / 2) return 0.5f;
  return x < width / 2 ? 0.25f : 0.75f;
}

void RegisterPatternKernel() {
  if (!qv::gpu::IsKernelRegistered(kPatternKernelName)) {
    qv::gpu::RegisterKernel(kPatternKernelName, qv::gpu::KernelDefinition{&DrawRows, nullptr});
  }
}

}  // namespace xr_sample
