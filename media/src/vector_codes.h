// The per-pixel code arithmetic of conversion_math.h on sixteen lanes at
// once, operation for operation, so the vector loops write the same codes.
#pragma once

#include "avx512_support.h"

#if QV_MEDIA_AVX512
#include <immintrin.h>

#include <cstdint>

namespace qv::media {

QV_MEDIA_AVX512_TARGET inline __m512 Splat(float v) { return _mm512_set1_ps(v); }

// pax_y.
QV_MEDIA_AVX512_TARGET inline __m512 Luma(__m512 r, __m512 g, __m512 b) {
  return _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(Splat(0.2126f), r), _mm512_mul_ps(Splat(0.7152f), g)),
                       _mm512_mul_ps(Splat(0.0722f), b));
}

// The values LumaCode, CbCode and CrCode round.
QV_MEDIA_AVX512_TARGET inline __m512 LumaValue(__m512 r, __m512 g, __m512 b) {
  return _mm512_add_ps(Splat(64.0f), _mm512_mul_ps(Splat(876.0f), Luma(r, g, b)));
}
struct ChromaValues {
  __m512 cb, cr;
};
QV_MEDIA_AVX512_TARGET inline ChromaValues ChromaValue(__m512 r, __m512 g, __m512 b) {
  const __m512 y = Luma(r, g, b);
  return {_mm512_add_ps(Splat(512.0f), _mm512_mul_ps(Splat(896.0f), _mm512_div_ps(_mm512_sub_ps(b, y), Splat(1.8556f)))),
          _mm512_add_ps(Splat(512.0f), _mm512_mul_ps(Splat(896.0f), _mm512_div_ps(_mm512_sub_ps(r, y), Splat(1.5748f))))};
}

// The mean of a 2 x 2 block as WriteChroma takes it: top left, top right,
// bottom left, bottom right added in that order, then a quarter.
QV_MEDIA_AVX512_TARGET inline __m512 BlockMeanOf(__m512 top_left, __m512 top_right, __m512 bottom_left,
                                                 __m512 bottom_right) {
  return _mm512_mul_ps(_mm512_add_ps(_mm512_add_ps(_mm512_add_ps(top_left, top_right), bottom_left), bottom_right),
                       Splat(0.25f));
}

// RoundedCode(v, lo, hi) with lo >= 1. Rounding commutes with the clamp to
// integer bounds, so the value is clamped first (NaN to lo: the maximum
// gives its second operand then). From 1 up to 2^22, v + 0.5 is exact or
// rounds to a neighbour that lies on the same side of every integer, so
// its floor is v rounded with halves up.
QV_MEDIA_AVX512_TARGET inline __m512i RoundedCodes(__m512 v, int lo, int hi) {
  v = _mm512_min_ps(_mm512_max_ps(v, Splat(static_cast<float>(lo))), Splat(static_cast<float>(hi)));
  return _mm512_cvt_roundps_epi32(_mm512_add_ps(v, Splat(0.5f)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

}  // namespace qv::media

#endif
