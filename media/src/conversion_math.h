// The per-pixel arithmetic of the colour conversion, shared by the kernel's
// fast paths so that every path computes bit-identical codes.
//
// BT.709 matrix, limited ("video") range, 10-bit codes.
#pragma once

#include <cstdint>

#include "qv/gpu/shader_math.h"

namespace qv::media {

// Foveated source position: maps the normalised output coordinate e in
// [0, 1] along one axis to the normalised source coordinate, with equal
// steps of the compressed angle atan(k * tangent) per output pixel. tNeg and
// tPos are the tangents of the eye's left (top) and right (bottom) edges.
// k <= 0.001 leaves e unchanged.
float pax_fovsrc(float e, float t_neg, float t_pos, float k);

// BT.709 luma of linear-light RGB.
inline float pax_y(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// round(v) clamped to [lo, hi] (the clamp also catches NaN, giving lo).
inline std::int32_t RoundedCode(float v, std::int32_t lo, std::int32_t hi) {
  v = v > 0.0f ? v : 0.0f;
  v = v < 4096.0f ? v : 4096.0f;
  const std::int32_t code = qv::gpu::ShaderRoundNonNegative(v);
  return code < lo ? lo : (code > hi ? hi : code);
}

inline std::int32_t LumaCode(float yl) { return RoundedCode(64.0f + 876.0f * yl, 64, 940); }

// Cb and Cr codes of the mean RGB of a 2 x 2 block.
inline std::int32_t CbCode(float r, float g, float b) {
  return RoundedCode(512.0f + 896.0f * ((b - pax_y(r, g, b)) / 1.8556f), 64, 960);
}
inline std::int32_t CrCode(float r, float g, float b) {
  return RoundedCode(512.0f + 896.0f * ((r - pax_y(r, g, b)) / 1.5748f), 64, 960);
}

// Gain, then the power-law gamma, applied to one channel.
struct ToneStep {
  float gain = 1.0f;
  float gamma_inv = 0.0f;
  bool apply_gain() const { return gain > 0.0f && gain != 1.0f; }
  bool apply_gamma() const { return gamma_inv > 0.0f; }
  float Apply(float c) const {
    if (apply_gain()) c *= gain;
    if (apply_gamma()) c = qv::gpu::ShaderPow(c > 0.0f ? c : 0.0f, gamma_inv);
    return c;
  }
};

}  // namespace qv::media
