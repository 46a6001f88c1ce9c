// A cheap power law for the filtered path, with a proven bound on how far it
// can stray from qv::gpu::ShaderPow, and the per-code margins that bound
// implies.
//
// The codes of a picture are integers: round(v) of a linear combination v of
// toned values. The filtered path tones with FastPow, computes v from the
// approximate values, and keeps the code only where v lies farther than the
// margin from every rounding edge (a half-integer); there the exact toned
// values give the same code, because the margin covers the worst distance
// between the two v. Blocks with any value inside its margin are converted
// again with ShaderPow. The clamps are monotone, so they keep the agreement.
//
// Error bound (u = 2^-24, the unit roundoff of float). For x the gained,
// filtered channel value (the same float in both computations), write
// P = x^p exactly.
//
// FastPow: x = 2^e * m, m in [1, 2); j = the top five bits of m's fraction;
// c_j the centre of the j-th 1/32 of [1, 2) and i_j = float(1 / c_j).
//   x^p = 2^(p e) * i_j^(-p) * (m i_j)^p, and r = m i_j - 1 with |r| < 1/63.
// The tables hold float(2^(p e)) and float(i_j^(-p)) (each within u), r is one
// fused multiply-add (within u |r|), (1 + r)^p is the cubic Taylor polynomial,
// whose remainder is below |binom(p, 4)| r^4 (1 + |r|)^max(0, p - 4), and its
// Horner evaluation rounds three times (within 1.1 u overall, |r| being
// small). Two products round once each. Altogether
//   |FastPow(x) - P| <= (5.4 u + remainder) P.
// ShaderPow: exp2(p * log2(x)). log2 of the mantissa (|log2 m| <= 1/2) is
// within 3.2 u relative, the sum with the exponent and the product with p
// round once each, so the argument of exp2 is within p u (1.6 + 2 |L|) of
// p L, L = log2 x; exp2's polynomial and its evaluation are within 2.5 u.
// Hence |ShaderPow(x) - P| <= (ln2 p u (1.6 + 2 |L|) + 2.5 u) P. As
// P |L| <= 1 / (e p ln2) for x <= 1 and P |L| <= 3 P for x < 8,
//   |ShaderPow(x) - P| <= (5.27 p + 2.5) u P + (2 / e) u.
// Both bounds are doubled below for safety. The tests check the combined
// bound over millions of inputs for several exponents.
#pragma once

#include <cstdint>

#include "conversion_math.h"

namespace qv::media {

// How far the codes of approximately toned values may be from the exact
// codes: margin = per_value * value + base, where value is the luma
// (mean-block luma plus mean-block channel for Cb and Cr) of the approximate
// colours.
struct CodeMargins {
  float luma_per_y = 0.0f, luma_base = 0.0f;
  float cb_per_sum = 0.0f, cb_base = 0.0f;
  float cr_per_sum = 0.0f, cr_base = 0.0f;
  bool saturates = false;  // toned values can exceed 1, so codes can clamp at the top
};

struct FastTone {
  bool usable = false;  // the exponent lies in the supported range and the machine has the loops
  float gain = 1.0f;
  bool apply_gain = false;
  // Tables indexed by the low five bits of the biased exponent and by the top
  // five bits of the fraction.
  alignas(64) float exponent_scale[32];
  alignas(64) float mantissa_scale[32];
  alignas(64) float mantissa_inverse[32];
  float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;  // Taylor coefficients of (1 + r)^p
  // |FastPow(x) - ShaderPow(x)| <= relative * FastPow(x) + absolute.
  double relative = 0.0, absolute = 0.0;
  CodeMargins margins;
};

// Exponents outside [kFastToneMinExponent, kFastToneMaxExponent], and gains
// of 4 or more, use ShaderPow throughout.
inline constexpr float kFastToneMinExponent = 0.25f;
inline constexpr float kFastToneMaxExponent = 4.0f;
// The values the tables cover: [2^-29, 8), enough for every filtered 8-bit
// value (the smallest non-zero one is above 2^-28 even with the smallest
// gain) times a gain below 4.
inline constexpr float kFastToneLowest = 1.0f / 536870912.0f;
inline constexpr float kFastTonePastHighest = 8.0f;

FastTone BuildFastTone(const ToneStep& tone);

// out = approximate tone.Apply(in) for n values per channel (room for n
// rounded up to 16 in every array). Values outside the tables' range (other
// than zero and below, which tone to 0 exactly) become NaN, which no margin
// test accepts. Only when FastTone::usable.
void FastToneRun(const FastTone& fast, int n, const float* r, const float* g, const float* b, float* out_r,
                 float* out_g, float* out_b);

// The scalar form of one FastToneRun value (after the gain), for tests.
float FastPow(const FastTone& fast, float x);

}  // namespace qv::media
