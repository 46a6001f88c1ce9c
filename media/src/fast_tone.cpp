#include "fast_tone.h"

#include <bit>
#include <cmath>
#include <limits>

#include "avx512_support.h"
#include "fast_tone_vector.h"

#if QV_MEDIA_AVX512
#include <immintrin.h>
// GCC 12's AVX-512 headers self-initialise their "undefined" vectors, which
// its own uninitialised-use analysis reports; nothing here reads them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace qv::media {

namespace {

constexpr double kUnit = 1.0 / 16777216.0;  // 2^-24
// The tables cover biased exponents [kLowestExponent, kLowestExponent + 31].
constexpr int kLowestExponent = 127 - 29;
static_assert(kFastToneLowest == 1.0f / 536870912.0f, "2^-29, the lowest power the tables hold");
constexpr double kMaxR = 1.0 / 63.0;  // |r| < 1 / (64 c_j) <= 1/64, with room for the rounding of i_j

// Margins for the codes of colours toned within relative * value + absolute
// of the exact ones (see the header). The float evaluation of the luma
// (three products, two sums, a scale and an offset) strays at most 4 u Y
// + u v from the real value, in each computation; the block means add 3 u,
// the chroma difference, quotient and scale 3 u of the difference (4 u where
// the scale is a rounded constant).
CodeMargins MarginsFor(double relative, double absolute) {
  constexpr double kSafety = 1.05;
  constexpr double kEdgeRounding = 1.0 / 4194304.0;  // 2^-22: the distance to the edge is rounded too
  const double u = kUnit;
  CodeMargins m;
  m.luma_per_y = static_cast<float>(kSafety * 876.0 * (relative + 10.1 * u));
  m.luma_base = static_cast<float>(kSafety * (876.0 * absolute + 128.0 * u) + kEdgeRounding);
  const double cb_scale = 896.0 / 1.8556, cr_scale = 896.0 / 1.5748;
  m.cb_per_sum = static_cast<float>(kSafety * cb_scale * (relative + 21.1 * u));
  m.cb_base = static_cast<float>(kSafety * (cb_scale * 2.0 * absolute + 1024.0 * u) + kEdgeRounding);
  m.cr_per_sum = static_cast<float>(kSafety * cr_scale * (relative + 21.1 * u));
  m.cr_base = static_cast<float>(kSafety * (cr_scale * 2.0 * absolute + 1024.0 * u) + kEdgeRounding);
  return m;
}

}  // namespace

FastTone BuildFastTone(const ToneStep& tone) {
  FastTone f;
  const float p = tone.gamma_inv;
  f.gain = tone.gain;
  f.apply_gain = tone.apply_gain();
  if (!tone.apply_gamma() || !(p >= kFastToneMinExponent && p <= kFastToneMaxExponent)) return f;
  if (f.apply_gain && !(f.gain < 4.0f)) return f;
  const double pd = p;
  for (int e = kLowestExponent; e < kLowestExponent + 32; ++e)
    f.exponent_scale[e & 31] = static_cast<float>(std::exp2(pd * (e - 127)));
  for (int j = 0; j < 32; ++j) {
    const double centre = 1.0 + (j + 0.5) / 32.0;
    const float inverse = static_cast<float>(1.0 / centre);
    f.mantissa_inverse[j] = inverse;
    f.mantissa_scale[j] = static_cast<float>(std::pow(static_cast<double>(inverse), -pd));
  }
  f.c1 = p;
  f.c2 = static_cast<float>(pd * (pd - 1.0) / 2.0);
  f.c3 = static_cast<float>(pd * (pd - 1.0) * (pd - 2.0) / 6.0);
  const double binom4 = std::fabs(pd * (pd - 1.0) * (pd - 2.0) * (pd - 3.0) / 24.0);
  const double remainder = binom4 * std::pow(kMaxR, 4) * 1.07 / 0.93;
  const double fast_relative = 5.4 * kUnit + remainder;
  const double shader_relative = (5.27 * pd + 2.5) * kUnit;
  const double shader_absolute = 0.7358 * kUnit;
  f.relative = 2.0 * (fast_relative + shader_relative);
  f.absolute = 2.0 * shader_absolute;
  // The toned values carry the absolute term; the gain does not enlarge it
  // (it is applied before the power in both computations).
  f.margins = MarginsFor(f.relative, f.absolute);
  f.margins.saturates = f.apply_gain && f.gain > 1.0f;
  f.usable = HasAvx512Loops();
  return f;
}

float FastPow(const FastTone& f, float x) {
  if (!(x > 0.0f)) return 0.0f;
  if (!(x >= kFastToneLowest && x < kFastTonePastHighest)) return std::numeric_limits<float>::quiet_NaN();
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t j = (bits >> 18) & 31u;
  const float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
  const float r = std::fma(m, f.mantissa_inverse[j], -1.0f);
  const float poly = std::fma(std::fma(std::fma(f.c3, r, f.c2), r, f.c1), r, 1.0f);
  return (f.exponent_scale[(bits >> 23) & 31u] * f.mantissa_scale[j]) * poly;
}

#if QV_MEDIA_AVX512

namespace {

QV_MEDIA_AVX512_TARGET void FastToneRunAvx512(const FastTone& f, int n, const float* r, const float* g,
                                              const float* b, float* out_r, float* out_g, float* out_b) {
  const FastToneRegisters t = LoadFastTone(f);
  const float* in[3] = {r, g, b};
  float* out[3] = {out_r, out_g, out_b};
  for (int i = 0; i < n; i += 16) {
    for (int c = 0; c < 3; ++c) {
      _mm512_storeu_ps(out[c] + i, FastToneVector(t, f.apply_gain, _mm512_loadu_ps(in[c] + i)));
    }
  }
}

}  // namespace

#endif

void FastToneRun(const FastTone& f, int n, const float* r, const float* g, const float* b, float* out_r,
                 float* out_g, float* out_b) {
#if QV_MEDIA_AVX512
  FastToneRunAvx512(f, n, r, g, b, out_r, out_g, out_b);
#else
  for (int i = 0; i < n; ++i) {
    const auto gained = [&f](float v) { return f.apply_gain ? v * f.gain : v; };
    out_r[i] = FastPow(f, gained(r[i]));
    out_g[i] = FastPow(f, gained(g[i]));
    out_b[i] = FastPow(f, gained(b[i]));
  }
#endif
}

}  // namespace qv::media
