#include "byte_plane_table.h"

#include <algorithm>
#include <cstring>

#include "avx512_support.h"
#include "byte_plane_lookup.h"
#include "vector_memory.h"

#if QV_MEDIA_AVX512
#include <immintrin.h>
// GCC 12's AVX-512 headers self-initialise their "undefined" vectors, which
// its own uninitialised-use analysis reports; nothing here reads them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace qv::media {

void BuildBytePlaneTable(const float* table, BytePlaneTable& out) {
  for (int c = 0; c < 256; ++c) {
    std::uint32_t bits;
    std::memcpy(&bits, &table[c], 4);
    for (int k = 0; k < 4; ++k) out.plane[k][c] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
}

#if QV_MEDIA_AVX512

namespace {

// One channel of both runs, stored. With whole, all 32 floats of each run
// are stored (the caller has room).
QV_MEDIA_AVX512_TARGET inline void StoreChannel(const LoadedPlanes& t, __m512i index, __m512i a0, __m512i a1,
                                                __m512i b0, __m512i b1, int na, int nb, bool whole, float* out_a,
                                                float* out_b) {
  if (whole) na = nb = 32;
  const FourFloats f = LookupChannel(t, index, a0, a1, b0, b1);
  StoreFloats(out_a, na, f.v[0]);
  StoreFloats(out_a + 16, na - 16, f.v[1]);
  StoreFloats(out_b, nb, f.v[2]);
  StoreFloats(out_b + 16, nb - 16, f.v[3]);
}

// With whole, 32 texels of each run are readable and 32 floats per channel
// of each output have room, whatever na and nb are.
QV_MEDIA_AVX512_TARGET void LookupTwoRunsWith(const LoadedPlanes& planes, const __m512i index[3], const Texel32* a,
                                              int na, const ChannelRows& out_a, const Texel32* b, int nb,
                                              const ChannelRows& out_b, bool whole = false) {
  const int la = whole ? 32 : na, lb = whole ? 32 : nb;
  const __m512i a0 = LoadInts(a, la), a1 = LoadInts(a + 16, la - 16);
  const __m512i b0 = LoadInts(b, lb), b1 = LoadInts(b + 16, lb - 16);
  StoreChannel(planes, index[0], a0, a1, b0, b1, na, nb, whole, out_a.r, out_b.r);
  StoreChannel(planes, index[1], a0, a1, b0, b1, na, nb, whole, out_a.g, out_b.g);
  StoreChannel(planes, index[2], a0, a1, b0, b1, na, nb, whole, out_a.b, out_b.b);
}

}  // namespace

QV_MEDIA_AVX512_TARGET void LookupRunAvx512(const BytePlaneTable& table, int r_shift, int g_shift, int b_shift,
                                            const Texel32* row, int n, int readable, const ChannelRows& out) {
  LoadedPlanes planes;
  LoadPlanes(table, planes);
  const __m512i index[3] = {ExtractIndex(kRunIndices, r_shift), ExtractIndex(kRunIndices, g_shift),
                             ExtractIndex(kRunIndices, b_shift)};
  for (int i = 0; i < n; i += 64) {
    const int na = std::min(32, n - i);
    const int nb = std::clamp(n - i - 32, 0, 32);
    const ChannelRows a{out.r + i, out.g + i, out.b + i};
    const ChannelRows b{out.r + i + 32, out.g + i + 32, out.b + i + 32};
    LookupTwoRunsWith(planes, index, row + i, na, a, row + i + 32, nb, b, i + 64 <= readable);
  }
}

#else

void LookupRunAvx512(const BytePlaneTable&, int, int, int, const Texel32*, int, int, const ChannelRows&) {}

#endif

}  // namespace qv::media
