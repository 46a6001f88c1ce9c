#include "byte_plane_table.h"

#include <algorithm>
#include <cstring>

#include "avx512_support.h"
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

// Byte p of a code vector holds the code of the texel that lands in float
// slot s of result q after the unpack network below (which interleaves
// within 128-bit lanes): p = 16 (s / 4) + 4 q + s % 4. Results 0 and 1 are
// texels 0..31 of run a, results 2 and 3 texels 0..31 of run b.
struct ExtractIndices {
  alignas(64) std::uint8_t of_byte[4][64];  // per byte offset of the channel in a texel
};

constexpr ExtractIndices MakeExtractIndices() {
  ExtractIndices t{};
  for (int offset = 0; offset < 4; ++offset)
    for (int p = 0; p < 64; ++p) {
      const int q = (p % 16) / 4;
      const int s = 4 * (p / 16) + p % 4;
      const int texel = 16 * (q % 2) + s;  // within its run of 32 (two registers)
      t.of_byte[offset][p] = static_cast<std::uint8_t>(4 * texel + offset);
    }
  return t;
}

constexpr ExtractIndices kExtractIndices = MakeExtractIndices();

QV_MEDIA_AVX512_TARGET inline __m512i ExtractIndex(int shift) {
  return _mm512_load_si512(kExtractIndices.of_byte[(shift / 8) & 3]);
}

// Bytes p with p % 16 >= 8 come from run b.
constexpr __mmask64 kFromRunB = 0xFF00FF00FF00FF00ull;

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

// Codes of one channel of both runs, then their four table bytes, then the floats.
// With whole, all 32 floats of each run are stored (the caller has room).
QV_MEDIA_AVX512_TARGET inline void LookupChannel(const LoadedPlanes& t, __m512i index, __m512i a0, __m512i a1,
                                                 __m512i b0, __m512i b1, int na, int nb, bool whole, float* out_a,
                                                 float* out_b) {
  if (whole) na = nb = 32;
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
  StoreInts(out_a, na, _mm512_unpacklo_epi16(w01lo, w23lo));
  StoreInts(out_a + 16, na - 16, _mm512_unpackhi_epi16(w01lo, w23lo));
  StoreInts(out_b, nb, _mm512_unpacklo_epi16(w01hi, w23hi));
  StoreInts(out_b + 16, nb - 16, _mm512_unpackhi_epi16(w01hi, w23hi));
}

// With whole, 32 texels of each run are readable and 32 floats per channel
// of each output have room, whatever na and nb are.
QV_MEDIA_AVX512_TARGET void LookupTwoRunsWith(const LoadedPlanes& planes, const __m512i index[3], const Texel32* a,
                                              int na, const ChannelRows& out_a, const Texel32* b, int nb,
                                              const ChannelRows& out_b, bool whole = false) {
  const int la = whole ? 32 : na, lb = whole ? 32 : nb;
  const __m512i a0 = LoadInts(a, la), a1 = LoadInts(a + 16, la - 16);
  const __m512i b0 = LoadInts(b, lb), b1 = LoadInts(b + 16, lb - 16);
  LookupChannel(planes, index[0], a0, a1, b0, b1, na, nb, whole, out_a.r, out_b.r);
  LookupChannel(planes, index[1], a0, a1, b0, b1, na, nb, whole, out_a.g, out_b.g);
  LookupChannel(planes, index[2], a0, a1, b0, b1, na, nb, whole, out_a.b, out_b.b);
}

}  // namespace

QV_MEDIA_AVX512_TARGET void LookupTwoRunsAvx512(const BytePlaneTable& table, int r_shift, int g_shift, int b_shift,
                                                const Texel32* a, int na, const ChannelRows& out_a,
                                                const Texel32* b, int nb, const ChannelRows& out_b) {
  LoadedPlanes planes;
  LoadPlanes(table, planes);
  const __m512i index[3] = {ExtractIndex(r_shift), ExtractIndex(g_shift), ExtractIndex(b_shift)};
  LookupTwoRunsWith(planes, index, a, na, out_a, b, nb, out_b);
}

QV_MEDIA_AVX512_TARGET void LookupRunAvx512(const BytePlaneTable& table, int r_shift, int g_shift, int b_shift,
                                            const Texel32* row, int n, int readable, const ChannelRows& out) {
  LoadedPlanes planes;
  LoadPlanes(table, planes);
  const __m512i index[3] = {ExtractIndex(r_shift), ExtractIndex(g_shift), ExtractIndex(b_shift)};
  for (int i = 0; i < n; i += 64) {
    const int na = std::min(32, n - i);
    const int nb = std::clamp(n - i - 32, 0, 32);
    const ChannelRows a{out.r + i, out.g + i, out.b + i};
    const ChannelRows b{out.r + i + 32, out.g + i + 32, out.b + i + 32};
    LookupTwoRunsWith(planes, index, row + i, na, a, row + i + 32, nb, b, i + 64 <= readable);
  }
}

#else

void LookupTwoRunsAvx512(const BytePlaneTable&, int, int, int, const Texel32*, int, const ChannelRows&,
                         const Texel32*, int, const ChannelRows&) {}
void LookupRunAvx512(const BytePlaneTable&, int, int, int, const Texel32*, int, int, const ChannelRows&) {}

#endif

}  // namespace qv::media
