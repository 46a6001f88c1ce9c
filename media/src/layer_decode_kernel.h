// The compute kernel that decodes a layer's sub-image once per conversion
// into linear light, so that the compositing reads each texel's value
// instead of decoding four codes per channel for every pixel.
//
// Bindings: texture 0 the layer's image (8-bit RGBA or BGRA, unorm or sRGB);
// buffer 0 LayerDecodeParams; buffer 1 the decoded sub-image (LinearTexelBytes). One
// threadgroup per kLayerDecodeGroupRows rows of the sub-image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qv/gpu/pixel_format.h"

namespace qv::media {

inline constexpr const char* kLayerDecodeKernelName = "decode_layer";
inline constexpr std::uint32_t kLayerDecodeGroupRows = 16;

struct LayerDecodeParams {
  std::int32_t rect_x = 0, rect_y = 0, rect_width = 0, rect_height = 0;
};

// The decoded sub-image: one 64-bit word per texel, row by row, holding
// red, green, blue and alpha from the low bits up, each a 16-bit linear
// value (65535 is 1). Its size in bytes.
inline std::size_t LinearTexelBytes(std::int32_t rect_width, std::int32_t rect_height) {
  return sizeof(std::uint64_t) * static_cast<std::size_t>(rect_width) * static_cast<std::size_t>(rect_height);
}

// The bits of red, green and blue in a texel's 32-bit word (alpha is the top
// byte) for 8-bit RGBA and BGRA formats; false for any other format.
bool ChannelShifts(qv::gpu::PixelFormat format, int shift[3]);

// Registers the kernel with the GPU stand-in (idempotent).
void RegisterLayerDecodeKernel();

}  // namespace qv::media
