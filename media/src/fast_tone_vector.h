// FastPow on sixteen lanes, for the loops that tone values on their way to
// the codes. Gives FastPow's bits in every lane.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "avx512_support.h"
#include "fast_tone.h"

#if QV_MEDIA_AVX512
#include <immintrin.h>

namespace qv::media {

struct FastToneRegisters {
  __m512 exp_lo, exp_hi, scale_lo, scale_hi, inv_lo, inv_hi, c1, c2, c3, gain;
};

QV_MEDIA_AVX512_TARGET inline FastToneRegisters LoadFastTone(const FastTone& f) {
  FastToneRegisters t;
  t.exp_lo = _mm512_load_ps(f.exponent_scale);
  t.exp_hi = _mm512_load_ps(f.exponent_scale + 16);
  t.scale_lo = _mm512_load_ps(f.mantissa_scale);
  t.scale_hi = _mm512_load_ps(f.mantissa_scale + 16);
  t.inv_lo = _mm512_load_ps(f.mantissa_inverse);
  t.inv_hi = _mm512_load_ps(f.mantissa_inverse + 16);
  t.c1 = _mm512_set1_ps(f.c1);
  t.c2 = _mm512_set1_ps(f.c2);
  t.c3 = _mm512_set1_ps(f.c3);
  t.gain = _mm512_set1_ps(f.gain);
  return t;
}

QV_MEDIA_AVX512_TARGET inline __m512 FastPowVector(const FastToneRegisters& t, __m512 x) {
  const __m512i bits = _mm512_castps_si512(x);
  const __m512i exponent = _mm512_srli_epi32(bits, 23);
  const __m512i fraction_top = _mm512_srli_epi32(bits, 18);
  // (bits & fraction) | 1.0f
  const __m512 m = _mm512_castsi512_ps(
      _mm512_ternarylogic_epi32(bits, _mm512_set1_epi32(0x007fffff), _mm512_set1_epi32(0x3f800000), 0xEA));
  const __m512 inverse = _mm512_permutex2var_ps(t.inv_lo, fraction_top, t.inv_hi);
  const __m512 scale = _mm512_permutex2var_ps(t.scale_lo, fraction_top, t.scale_hi);
  const __m512 power2 = _mm512_permutex2var_ps(t.exp_lo, exponent, t.exp_hi);
  const __m512 r = _mm512_fmadd_ps(m, inverse, _mm512_set1_ps(-1.0f));
  __m512 poly = _mm512_fmadd_ps(t.c3, r, t.c2);
  poly = _mm512_fmadd_ps(poly, r, t.c1);
  poly = _mm512_fmadd_ps(poly, r, _mm512_set1_ps(1.0f));
  const __m512 value = _mm512_mul_ps(_mm512_mul_ps(power2, scale), poly);
  // The tables cover x exactly where its bits, as unsigned, lie in
  // [bits of kFastToneLowest, bits of kFastTonePastHighest): one compare of
  // the offset bits, and nothing more where every lane is covered, as
  // nearly always.
  constexpr std::uint32_t kLowestBits = std::bit_cast<std::uint32_t>(kFastToneLowest);
  constexpr std::uint32_t kCoveredBits = std::bit_cast<std::uint32_t>(kFastTonePastHighest) - kLowestBits;
  const __mmask16 covered = _mm512_cmplt_epu32_mask(_mm512_sub_epi32(bits, _mm512_set1_epi32(kLowestBits)),
                                                    _mm512_set1_epi32(kCoveredBits));
  if (covered == 0xffff) return value;
  // Zero (and anything not above it) tones to 0; other values outside the tables to NaN.
  const __mmask16 positive = _mm512_cmp_ps_mask(x, _mm512_setzero_ps(), _CMP_GT_OQ);
  const __m512 outside = _mm512_maskz_mov_ps(positive, _mm512_set1_ps(std::numeric_limits<float>::quiet_NaN()));
  return _mm512_mask_mov_ps(outside, covered, value);
}

// Gain (where it applies), then FastPowVector.
QV_MEDIA_AVX512_TARGET inline __m512 FastToneVector(const FastToneRegisters& t, bool apply_gain, __m512 x) {
  return FastPowVector(t, apply_gain ? _mm512_mul_ps(x, t.gain) : x);
}

}  // namespace qv::media

#endif
