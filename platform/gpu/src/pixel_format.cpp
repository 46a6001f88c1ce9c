/*
 * Describes the supported pixel formats: their sizes and names, whether each is sRGB or depth, and
 * which pairs may view the same storage. BytesPerPixel decides what is valid: a format is known
 * only if its size is nonzero. It also builds two 256-entry tables, each made on first use, that
 * turn an 8-bit code into a float, one linearly and one through the sRGB curve.
 */
#include "qv/gpu/pixel_format.h"

#include <array>
#include <cmath>

namespace qv::gpu {

std::size_t BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::R16Unorm: return 2;
    case PixelFormat::RG16Unorm:
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::RGBA8Unorm_sRGB:
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::BGRA8Unorm_sRGB:
    case PixelFormat::Depth32Float: return 4;
    case PixelFormat::Depth32Float_Stencil8: return 8;
    case PixelFormat::Invalid: break;
  }
  return 0;
}

bool IsKnownFormat(PixelFormat format) { return BytesPerPixel(format) != 0; }

bool IsSRGB(PixelFormat format) {
  return format == PixelFormat::RGBA8Unorm_sRGB || format == PixelFormat::BGRA8Unorm_sRGB;
}

bool IsDepth(PixelFormat format) {
  return format == PixelFormat::Depth32Float || format == PixelFormat::Depth32Float_Stencil8;
}

static PixelFormat LinearForm(PixelFormat format) {
  switch (format) {
    case PixelFormat::RGBA8Unorm_sRGB: return PixelFormat::RGBA8Unorm;
    case PixelFormat::BGRA8Unorm_sRGB: return PixelFormat::BGRA8Unorm;
    default: return format;
  }
}

// Formats are compatible when they match once sRGB is dropped, so RGBA8Unorm and RGBA8Unorm_sRGB
// may alias each other but RGBA8Unorm and BGRA8Unorm may not.
bool AreViewCompatible(PixelFormat a, PixelFormat b) {
  return IsKnownFormat(a) && IsKnownFormat(b) && LinearForm(a) == LinearForm(b);
}

const char* PixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::R16Unorm: return "R16Unorm";
    case PixelFormat::RG16Unorm: return "RG16Unorm";
    case PixelFormat::RGBA8Unorm: return "RGBA8Unorm";
    case PixelFormat::RGBA8Unorm_sRGB: return "RGBA8Unorm_sRGB";
    case PixelFormat::BGRA8Unorm: return "BGRA8Unorm";
    case PixelFormat::BGRA8Unorm_sRGB: return "BGRA8Unorm_sRGB";
    case PixelFormat::Depth32Float: return "Depth32Float";
    case PixelFormat::Depth32Float_Stencil8: return "Depth32Float_Stencil8";
    case PixelFormat::Invalid: break;
  }
  return "Invalid";
}

namespace {

std::array<float, 256> MakeDecodeTable(bool srgb) {
  std::array<float, 256> table{};
  for (int code = 0; code < 256; ++code) {
    if (!srgb) {
      table[code] = static_cast<float>(code) / 255.0f;
      continue;
    }
    const double c = code / 255.0;
    // This is the sRGB decode curve: a linear segment near black and a 2.4 power above it. Code
    // 255 gives c = 1 and decodes to 1.
    const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    table[code] = static_cast<float>(linear);
  }
  return table;
}

}  // namespace

const float* Unorm8DecodeTable(bool srgb) {
  // Function-local statics are built once, on first use, and the language makes their
  // initialisation thread-safe.
  static const std::array<float, 256> unorm = MakeDecodeTable(false);
  static const std::array<float, 256> srgb_table = MakeDecodeTable(true);
  return srgb ? srgb_table.data() : unorm.data();
}

}  // namespace qv::gpu
