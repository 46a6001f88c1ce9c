// What a new texture looks like.
#pragma once

#include <cstdint>

#include "qv/gpu/pixel_format.h"

namespace qv::gpu {

enum class TextureType : std::uint32_t { Type2D = 2, Type2DArray = 3 };

// An unscoped enum, so the flags can be ORed into the uint32 usage field.
enum TextureUsage : std::uint32_t {
  kTextureUsageUnknown = 0,
  kTextureUsageShaderRead = 1,
  kTextureUsageShaderWrite = 2,
  kTextureUsageRenderTarget = 4,
};

// The defaults describe a 1x1, single-slice, shader-readable BGRA8Unorm 2D texture.
struct TextureDescriptor {
  TextureType type = TextureType::Type2D;
  PixelFormat format = PixelFormat::BGRA8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t array_length = 1;  // slices; 1 for Type2D
  std::uint32_t usage = kTextureUsageShaderRead;
};

}  // namespace qv::gpu
