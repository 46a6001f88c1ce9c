// The math functions kernels use, as the GPU's shading language provides them.
//
// They are inline and branch-free so that a kernel's loops over a
// threadgroup vectorise; scalar and vector code give bit-identical results
// (build kernels with -ffp-contract=off). The polynomials use explicit fused
// multiply-adds: one instruction on machines that have them, an exactly
// rounded library call on those that do not, the same bits either way. ShaderPow stays within 16 units in
// the last place over the range kernels use, the bound GPU shading languages
// give for a precise pow; for exponents near 1 it is within a few.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace qv::gpu {

// log2(x) for normal x > 0.
inline float ShaderLog2(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  std::int32_t exponent = static_cast<std::int32_t>(bits >> 23) - 127;
  const float m1 = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);  // [1, 2)
  const float half = m1 * 0.5f;
  const bool upper = m1 > 1.41421356f;
  const float m = upper ? half : m1;  // [0.707, 1.414]
  exponent += upper ? 1 : 0;
  // log2(m) = 2/ln2 * atanh(t), t = (m - 1) / (m + 1), |t| <= 0.1716.
  const float t = (m - 1.0f) / (m + 1.0f);
  const float t2 = t * t;
  float p = 0.32059889797532520f;  // 2/ln2 / 9
  p = std::fma(p, t2, 0.41219858311113240f);  // / 7
  p = std::fma(p, t2, 0.57707801635558536f);  // / 5
  p = std::fma(p, t2, 0.96179669392597560f);  // / 3
  p = std::fma(p, t2, 2.88539008177792680f);  // 2/ln2
  return std::fma(t, p, static_cast<float>(exponent));
}

// 2^z; 0 below the normal range, saturating above it.
inline float ShaderExp2(float z) {
  const bool underflow = !(z >= -126.0f);  // also catches NaN
  z = z < 127.0f ? z : 127.0f;
  z = z > -126.0f ? z : -126.0f;
  // z + 126.5 is positive, so truncation is floor: n = floor(z + 0.5).
  const float n = static_cast<float>(static_cast<std::int32_t>(z + 126.5f) - 126);
  const float f = z - n;  // about [-0.5, 0.5]
  float p = 1.5252733804059841e-05f;
  p = std::fma(p, f, 1.5403530393381608e-04f);
  p = std::fma(p, f, 1.3333558146428443e-03f);
  p = std::fma(p, f, 9.6181291076284772e-03f);
  p = std::fma(p, f, 5.5504108664821580e-02f);
  p = std::fma(p, f, 2.4022650695910071e-01f);
  p = std::fma(p, f, 6.9314718055994531e-01f);
  p = std::fma(p, f, 1.0f);
  const std::uint32_t scaled =
      std::bit_cast<std::uint32_t>(p) + (static_cast<std::uint32_t>(static_cast<std::int32_t>(n)) << 23);
  return underflow ? 0.0f : std::bit_cast<float>(scaled);
}

// x^y for x >= 0 and y > 0 (x below the normal range, and NaN, give 0).
inline float ShaderPow(float x, float y) {
  const bool tiny = !(x >= 1.17549435e-38f);
  const float safe = tiny ? 1.0f : x;
  const float r = ShaderExp2(y * ShaderLog2(safe));
  return tiny ? 0.0f : r;
}

// round() of the shading language (halves away from zero) for values
// already limited to [0, 2^23).
inline std::int32_t ShaderRoundNonNegative(float v) {
  const auto whole = static_cast<std::int32_t>(v);
  return whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

}  // namespace qv::gpu
