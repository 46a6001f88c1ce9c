// Pixel formats of textures and what a texel holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::gpu {

// Values follow MTLPixelFormat so that numbers logged or passed through an
// OpenXR swapchain format list mean the same as on the Metal platform.
enum class PixelFormat : std::uint32_t {
  Invalid = 0,
  R16Unorm = 20,
  RG16Unorm = 60,
  RGBA8Unorm = 70,
  RGBA8Unorm_sRGB = 71,
  BGRA8Unorm = 80,
  BGRA8Unorm_sRGB = 81,
  Depth32Float = 252,
  Depth32Float_Stencil8 = 260,
};

// Bytes of one texel; 0 for Invalid or unknown values.
std::size_t BytesPerPixel(PixelFormat format);
bool IsSRGB(PixelFormat format);
bool IsDepth(PixelFormat format);
bool IsKnownFormat(PixelFormat format);
// Formats a view may reinterpret each other as (same layout, sRGB or not).
bool AreViewCompatible(PixelFormat a, PixelFormat b);
const char* PixelFormatName(PixelFormat format);

}  // namespace qv::gpu

namespace qv::gpu {

// Float value of each 8-bit code as a shader reads it: code / 255 for unorm,
// the sRGB curve decoded to linear for sRGB formats. 256 entries.
const float* Unorm8DecodeTable(bool srgb);

}  // namespace qv::gpu
