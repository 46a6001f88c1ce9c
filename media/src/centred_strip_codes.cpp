// The lookup yields the even and the odd columns of each row apart, which
// is the order the block means add them in; the luma codes of the two are
// put back side by side as the two halves of 32-bit words.
#include "centred_strip_codes.h"

#include <algorithm>

#include "avx512_support.h"
#include "byte_plane_lookup.h"
#include "vector_codes.h"
#include "vector_memory.h"

#if QV_MEDIA_AVX512
#include <immintrin.h>
// GCC 12's AVX-512 headers self-initialise their "undefined" vectors, which
// its own uninitialised-use analysis reports; nothing here reads them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace qv::media {

#if QV_MEDIA_AVX512

namespace {

// Even and odd columns of one row, per channel.
struct ColumnPairs {
  __m512 r[2], g[2], b[2];
};

// Luma codes << 6 of 16 column pairs, even column in the low half of each word.
QV_MEDIA_AVX512_TARGET inline __m512i PairedLumaCodes(const ColumnPairs& c) {
  const __m512i even = RoundedCodes(LumaValue(c.r[0], c.g[0], c.b[0]), 64, 940);
  const __m512i odd = RoundedCodes(LumaValue(c.r[1], c.g[1], c.b[1]), 64, 940);
  return _mm512_slli_epi32(_mm512_or_si512(even, _mm512_slli_epi32(odd, 16)), 6);
}

// The 2 x 2 block means of even and odd columns.
QV_MEDIA_AVX512_TARGET inline __m512 BlockMean(const __m512 top[2], const __m512 bottom[2]) {
  return BlockMeanOf(top[0], top[1], bottom[0], bottom[1]);
}

}  // namespace

QV_MEDIA_AVX512_TARGET void WriteCentredStripsAvx512(const BytePlaneTable& toned, int r_shift, int g_shift,
                                                     int b_shift, const Texel32* const* upper,
                                                     const Texel32* const* lower, int strips, int n,
                                                     const StripTargets& to) {
  LoadedPlanes planes;
  LoadPlanes(toned, planes);
  const __m512i index[3] = {ExtractIndex(kPairIndices, r_shift), ExtractIndex(kPairIndices, g_shift),
                            ExtractIndex(kPairIndices, b_shift)};
  for (int s = 0; s < strips; ++s) {
    std::uint16_t* luma_top = to.LumaTop(s);
    std::uint16_t* luma_bottom = to.LumaBottom(s);
    std::uint16_t* chroma = to.Chroma(s);
    for (int at = 0; at < n; at += 32) {
      const int count = std::min(32, n - at);
      const __m512i a0 = LoadInts(upper[s] + at, count), a1 = LoadInts(upper[s] + at + 16, count - 16);
      const __m512i b0 = LoadInts(lower[s] + at, count), b1 = LoadInts(lower[s] + at + 16, count - 16);
      const FourFloats r = LookupChannel(planes, index[0], a0, a1, b0, b1);
      const FourFloats g = LookupChannel(planes, index[1], a0, a1, b0, b1);
      const FourFloats b = LookupChannel(planes, index[2], a0, a1, b0, b1);
      const ColumnPairs top{{r.v[0], r.v[1]}, {g.v[0], g.v[1]}, {b.v[0], b.v[1]}};
      const ColumnPairs bottom{{r.v[2], r.v[3]}, {g.v[2], g.v[3]}, {b.v[2], b.v[3]}};
      const int pairs = count / 2;
      StoreStreamed(luma_top + at, pairs, PairedLumaCodes(top));
      StoreStreamed(luma_bottom + at, pairs, PairedLumaCodes(bottom));
      const ChromaValues c = ChromaValue(BlockMean(top.r, bottom.r), BlockMean(top.g, bottom.g),
                                         BlockMean(top.b, bottom.b));
      const __m512i cb = RoundedCodes(c.cb, 64, 960), cr = RoundedCodes(c.cr, 64, 960);
      StoreStreamed(chroma + at, pairs, _mm512_slli_epi32(_mm512_or_si512(cb, _mm512_slli_epi32(cr, 16)), 6));
    }
  }
}

#else

void WriteCentredStripsAvx512(const BytePlaneTable&, int, int, int, const Texel32* const*, const Texel32* const*, int,
                              int, const StripTargets&) {}

#endif

}  // namespace qv::media
