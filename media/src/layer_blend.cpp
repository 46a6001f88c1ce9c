/*
 * Builds one table per kind of 8-bit code that turns a linear value into its nearest code, using a
 * bin lookup and one threshold compare.
 */
#include "layer_blend.h"

#include <cmath>
#include <cstring>

namespace qv::media {

namespace {

double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

}  // namespace

const Unorm8Encoder& Unorm8Encoder::Of(bool srgb) {
  static const Unorm8Encoder unorm(false), srgb_codes(true);
  return srgb ? srgb_codes : unorm;
}

Unorm8Encoder::Unorm8Encoder(bool srgb) {
  // threshold[c]: the least linear value that rounds to code c; past 255, infinity.
  std::array<float, 257> threshold{};
  for (int c = 1; c < 256; ++c) {
    // Code c starts at the midpoint (c - 0.5) / 255 on the code's own scale; for sRGB that
    // midpoint is decoded to linear.
    const double code = (c - 0.5) / 255.0;
    threshold[c] = static_cast<float>(srgb ? SrgbToLinear(code) : code);
  }
  threshold[256] = INFINITY;
  int code = 0;
  for (int b = 0; b <= kBins; ++b) {
    const float at = static_cast<float>(b) / kBins;
    while (code < 255 && at >= threshold[code + 1]) ++code;
    std::uint32_t next;
    // Stores the threshold's float bits. For code 255 this is the infinite entry, so the top code
    // never steps.
    std::memcpy(&next, &threshold[code + 1], sizeof next);
    steps_[b] = static_cast<std::uint32_t>(code) | static_cast<std::uint64_t>(next) << 32;
  }
}

}  // namespace qv::media
