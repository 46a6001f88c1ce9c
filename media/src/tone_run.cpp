// The AVX-512 path evaluates qv::gpu::ShaderPow operation for operation
// (same operations, same order, fused multiply-adds where it has them), so
// its results are the scalar function's bits; the tests compare the two.
#include "tone_run.h"

#include <algorithm>

#include "avx512_support.h"
#include "vector_memory.h"

#if QV_MEDIA_AVX512
#include <immintrin.h>
// GCC 12's AVX-512 headers self-initialise their "undefined" vectors, which
// its own uninitialised-use analysis reports; nothing here reads them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace qv::media {

namespace {

QV_VECTOR_CLONES void ToneRunPortable(const ToneStep tone, int n, float* __restrict r, float* __restrict g,
                                      float* __restrict b) {
  // Gain and gamma run as separate passes over all three channels, so with both set every value is
  // multiplied by gain before any pow.
  if (tone.apply_gain()) {
    for (int i = 0; i < n; ++i) {
      r[i] *= tone.gain;
      g[i] *= tone.gain;
      b[i] *= tone.gain;
    }
  }
  if (tone.apply_gamma()) {
    const float e = tone.gamma_inv;
    for (int i = 0; i < n; ++i) {
      // The comparison is false for zero, negatives and NaN, so all of these reach ShaderPow as 0.
      r[i] = qv::gpu::ShaderPow(r[i] > 0.0f ? r[i] : 0.0f, e);
      g[i] = qv::gpu::ShaderPow(g[i] > 0.0f ? g[i] : 0.0f, e);
      b[i] = qv::gpu::ShaderPow(b[i] > 0.0f ? b[i] : 0.0f, e);
    }
  }
}

#if QV_MEDIA_AVX512

QV_MEDIA_AVX512_TARGET inline __m512 Set(float v) { return _mm512_set1_ps(v); }

// qv::gpu::ShaderLog2, sixteen lanes.
QV_MEDIA_AVX512_TARGET inline __m512 Log2(__m512 x) {
  // The exponent field minus the bias 127, and the mantissa forced into [1, 2) by giving it the
  // exponent bits of 1.0; this reads a normal x correctly, which Tone ensures.
  const __m512i bits = _mm512_castps_si512(x);
  __m512i exponent = _mm512_sub_epi32(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(127));
  const __m512 m1 = _mm512_castsi512_ps(
      _mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi32(0x007fffff)), _mm512_set1_epi32(0x3f800000)));
  // Mantissas above sqrt(2) are halved and the exponent raised by one, so m lies in about [0.707,
  // 1.414]. For x = 3: exponent 1, m1 = 1.5, so m = 0.75 and exponent 2.
  const __mmask16 upper = _mm512_cmp_ps_mask(m1, Set(1.41421356f), _CMP_GT_OQ);
  const __m512 m = _mm512_mask_mul_ps(m1, upper, m1, Set(0.5f));
  exponent = _mm512_mask_add_epi32(exponent, upper, exponent, _mm512_set1_epi32(1));
  // t = (m - 1) / (m + 1) is small for m near 1, and the result is exponent + t * polynomial(t^2).
  // For x = 3, t = -1/7, giving about 2 - 0.415 = 1.585.
  const __m512 t = _mm512_div_ps(_mm512_sub_ps(m, Set(1.0f)), _mm512_add_ps(m, Set(1.0f)));
  const __m512 t2 = _mm512_mul_ps(t, t);
  __m512 p = _mm512_fmadd_ps(Set(0.32059889797532520f), t2, Set(0.41219858311113240f));
  p = _mm512_fmadd_ps(p, t2, Set(0.57707801635558536f));
  p = _mm512_fmadd_ps(p, t2, Set(0.96179669392597560f));
  p = _mm512_fmadd_ps(p, t2, Set(2.88539008177792680f));
  return _mm512_fmadd_ps(t, p, _mm512_cvtepi32_ps(exponent));
}

// qv::gpu::ShaderExp2, sixteen lanes.
QV_MEDIA_AVX512_TARGET inline __m512 Exp2(__m512 z) {
  // This mask is taken before the clamp, so inputs below -126 (and NaN, whose ordered compare is
  // false) come out as 0 at the end.
  const __mmask16 in_range = _mm512_cmp_ps_mask(z, Set(-126.0f), _CMP_GE_OQ);
  z = _mm512_min_ps(z, Set(127.0f));  // z < 127 ? z : 127
  z = _mm512_max_ps(z, Set(-126.0f));  // z > -126 ? z : -126
  // z + 126.5 is at least 0.5 after the clamp, so truncation acts as floor and whole = floor(z +
  // 0.5). For z = 2.3, 128.8 truncates to 128 and whole is 2, f 0.3. For z = -0.7, whole is -1 and
  // f is 0.3.
  const __m512i whole =
      _mm512_sub_epi32(_mm512_cvttps_epi32(_mm512_add_ps(z, Set(126.5f))), _mm512_set1_epi32(126));
  const __m512 f = _mm512_sub_ps(z, _mm512_cvtepi32_ps(whole));
  __m512 p = _mm512_fmadd_ps(Set(1.5252733804059841e-05f), f, Set(1.5403530393381608e-04f));
  p = _mm512_fmadd_ps(p, f, Set(1.3333558146428443e-03f));
  p = _mm512_fmadd_ps(p, f, Set(9.6181291076284772e-03f));
  p = _mm512_fmadd_ps(p, f, Set(5.5504108664821580e-02f));
  p = _mm512_fmadd_ps(p, f, Set(2.4022650695910071e-01f));
  p = _mm512_fmadd_ps(p, f, Set(6.9314718055994531e-01f));
  p = _mm512_fmadd_ps(p, f, Set(1.0f));
  // Adding whole << 23 to p's bits raises its exponent field by whole, multiplying by 2^whole
  // without a float multiply.
  const __m512i scaled = _mm512_add_epi32(_mm512_castps_si512(p), _mm512_slli_epi32(whole, 23));
  return _mm512_maskz_mov_ps(in_range, _mm512_castsi512_ps(scaled));
}

// qv::gpu::ShaderPow(c > 0 ? c : 0, e) after the optional gain.
QV_MEDIA_AVX512_TARGET inline __m512 Tone(__m512 c, const ToneStep& tone, __m512 gain, __m512 exponent) {
  if (tone.apply_gain()) c = _mm512_mul_ps(c, gain);
  if (!tone.apply_gamma()) return c;
  // The maximum gives its second operand for NaN, so NaN becomes 0, as in the portable clamp.
  c = _mm512_max_ps(c, _mm512_setzero_ps());
  // Zeros and subnormals fail this test. They go through Log2 as 1.0 so its bit arithmetic sees a
  // normal number, and their lanes are then zeroed by maskz.
  const __mmask16 normal = _mm512_cmp_ps_mask(c, Set(1.17549435e-38f), _CMP_GE_OQ);
  const __m512 safe = _mm512_mask_mov_ps(Set(1.0f), normal, c);
  return _mm512_maskz_mov_ps(normal, Exp2(_mm512_mul_ps(exponent, Log2(safe))));
}

QV_MEDIA_AVX512_TARGET void ToneRunAvx512(const ToneStep tone, int n, float* r, float* g, float* b) {
  const __m512 gain = Set(tone.gain), exponent = Set(tone.gamma_inv);
  // Plain 16-lane loads and stores with no tail. For n = 20, the second pass covers indexes 16 to
  // 31, which is why callers must give room for n rounded up to 16.
  for (int i = 0; i < n; i += 16) {
    float* channels[3] = {r + i, g + i, b + i};
    for (float* c : channels) _mm512_storeu_ps(c, Tone(_mm512_loadu_ps(c), tone, gain, exponent));
  }
}

#endif

}  // namespace

void ToneRun(const ToneStep tone, int n, float* r, float* g, float* b) {
  // With neither step enabled the arrays are left untouched, even past n.
  if (!tone.apply_gain() && !tone.apply_gamma()) return;
#if QV_MEDIA_AVX512
  if (HasAvx512Loops()) {
    ToneRunAvx512(tone, n, r, g, b);
    return;
  }
#endif
  ToneRunPortable(tone, n, r, g, b);
}

}  // namespace qv::media
