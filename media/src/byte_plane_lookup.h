// The AVX-512 core of the byte-plane table lookups: the codes of one
// channel of 64 texels (two runs of 32) become 64 floats in four vectors.
// Which texel lands in which float is chosen by the extraction order.
#pragma once

#include "avx512_support.h"
#include "byte_plane_table.h"

#if QV_MEDIA_AVX512
#include <immintrin.h>

#include <cstdint>

namespace qv::media {

// The texels of each run the four result vectors hold.
enum class LookupOrder {
  kRuns,   // run a 0..15, run a 16..31, run b 0..15, run b 16..31
  kPairs,  // run a even, run a odd, run b even, run b odd: the columns of 2 x 2 blocks
};

// Byte p of a code vector holds the code of the texel that lands in float
// slot s of result q after the unpack network below (which interleaves
// within 128-bit lanes): p = 16 (s / 4) + 4 q + s % 4. Results 0 and 1 come
// from run a, results 2 and 3 from run b.
struct ExtractIndices {
  alignas(64) std::uint8_t of_byte[4][64];  // per byte offset of the channel in a texel
};

constexpr ExtractIndices MakeExtractIndices(LookupOrder order) {
  ExtractIndices t{};
  for (int offset = 0; offset < 4; ++offset)
    for (int p = 0; p < 64; ++p) {
      const int q = (p % 16) / 4;
      const int s = 4 * (p / 16) + p % 4;
      const int texel = order == LookupOrder::kRuns ? 16 * (q % 2) + s : 2 * s + q % 2;  // within its run of 32
      t.of_byte[offset][p] = static_cast<std::uint8_t>(4 * texel + offset);
    }
  return t;
}

inline constexpr ExtractIndices kRunIndices = MakeExtractIndices(LookupOrder::kRuns);
inline constexpr ExtractIndices kPairIndices = MakeExtractIndices(LookupOrder::kPairs);

QV_MEDIA_AVX512_TARGET inline __m512i ExtractIndex(const ExtractIndices& indices, int shift) {
  return _mm512_load_si512(indices.of_byte[(shift / 8) & 3]);
}

struct LoadedPlanes {
  __m512i lo0[4], lo1[4], hi0[4], hi1[4];
};

QV_MEDIA_AVX512_TARGET inline void LoadPlanes(const BytePlaneTable& t, LoadedPlanes& p) {
  for (int k = 0; k < 4; ++k) {
    p.lo0[k] = _mm512_load_si512(t.plane[k]);
    p.lo1[k] = _mm512_load_si512(t.plane[k] + 64);
    p.hi0[k] = _mm512_load_si512(t.plane[k] + 128);
    p.hi1[k] = _mm512_load_si512(t.plane[k] + 192);
  }
}

struct FourFloats {
  __m512 v[4];
};

// The table floats of one channel of the texels a0, a1 (run a) and b0, b1
// (run b), in the order index was made for.
QV_MEDIA_AVX512_TARGET inline FourFloats LookupChannel(const LoadedPlanes& t, __m512i index, __m512i a0, __m512i a1,
                                                       __m512i b0, __m512i b1) {
  constexpr __mmask64 kFromRunB = 0xFF00FF00FF00FF00ull;  // bytes p with p % 16 >= 8
  const __m512i codes = _mm512_mask_blend_epi8(kFromRunB, _mm512_permutex2var_epi8(a0, index, a1),
                                               _mm512_permutex2var_epi8(b0, index, b1));
  const __mmask64 high = _mm512_movepi8_mask(codes);
  __m512i bytes[4];
  for (int k = 0; k < 4; ++k) {
    const __m512i lo = _mm512_permutex2var_epi8(t.lo0[k], codes, t.lo1[k]);
    const __m512i hi = _mm512_permutex2var_epi8(t.hi0[k], codes, t.hi1[k]);
    bytes[k] = _mm512_mask_blend_epi8(high, lo, hi);
  }
  const __m512i w01lo = _mm512_unpacklo_epi8(bytes[0], bytes[1]);
  const __m512i w01hi = _mm512_unpackhi_epi8(bytes[0], bytes[1]);
  const __m512i w23lo = _mm512_unpacklo_epi8(bytes[2], bytes[3]);
  const __m512i w23hi = _mm512_unpackhi_epi8(bytes[2], bytes[3]);
  return {{_mm512_castsi512_ps(_mm512_unpacklo_epi16(w01lo, w23lo)),
           _mm512_castsi512_ps(_mm512_unpackhi_epi16(w01lo, w23lo)),
           _mm512_castsi512_ps(_mm512_unpacklo_epi16(w01hi, w23hi)),
           _mm512_castsi512_ps(_mm512_unpackhi_epi16(w01hi, w23hi))}};
}

}  // namespace qv::media

#endif
