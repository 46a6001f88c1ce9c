#include "texel_fetch.h"

#include <algorithm>
#include <bit>

#include "avx512_support.h"
#include "byte_plane_table.h"
#include "vector_memory.h"
#include "qv/gpu/sampler.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QV_HAVE_AVX512_LOOKUP 1
#endif

namespace qv::media {

namespace {

using qv::gpu::BilinearLerp;

constexpr int kMaxSpan = kMaxFilterSpan;

QV_VECTOR_CLONES_WITH_V4 void DecodeUnorm(const Texel32* __restrict row, int rs, int gs, int bs, int n,
                                          float* __restrict r, float* __restrict g, float* __restrict b) {
  for (int i = 0; i < n; ++i) {
    const std::uint32_t t = row[i];
    r[i] = static_cast<float>((t >> rs) & 255u) / 255.0f;
    g[i] = static_cast<float>((t >> gs) & 255u) / 255.0f;
    b[i] = static_cast<float>((t >> bs) & 255u) / 255.0f;
  }
}

static_assert(std::endian::native == std::endian::little, "channel shifts are byte offsets on little-endian machines");

// Byte loads straight into the table: no shifting of whole texels.
void Lookup(const Texel32* row, int rs, int gs, int bs, const float* table, int n, float* r, float* g, float* b) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(row);
  const int ro = rs / 8, go = gs / 8, bo = bs / 8;
  for (int i = 0; i < n; ++i) {
    r[i] = table[bytes[4 * i + ro]];
    g[i] = table[bytes[4 * i + go]];
    b[i] = table[bytes[4 * i + bo]];
  }
}

QV_VECTOR_CLONES_WITH_V4 void BlendVertically(const float* top, const float* bottom, float wy, int n, float* out) {
  for (int i = 0; i < n; ++i) out[i] = BilinearLerp(top[i], bottom[i], wy);
}

QV_VECTOR_CLONES_WITH_V4 void BlendHorizontally(const float* __restrict column, const std::int32_t* __restrict i0,
                                                const std::int32_t* __restrict i1, const float* __restrict w, int lo,
                                                int n, float* __restrict out) {
  for (int i = 0; i < n; ++i) out[i] = BilinearLerp(column[i0[i] - lo], column[i1[i] - lo], w[i]);
}

#if QV_HAVE_AVX512_LOOKUP
QV_MEDIA_AVX512_TARGET inline void DecodeUnormAvx512(const EyeRow& src, const Texel32* first, int count,
                                                     int readable, float* r, float* g, float* b);
#endif

// How many texels from first may be read as whole vectors: up to the end
// of the texture's memory where it is known (capped), at least count.
inline int ReadableTexels(const EyeRow& src, const Texel32* first, int count) {
  const int readable =
      src.end && src.end > first ? static_cast<int>(std::min<std::ptrdiff_t>(src.end - first, 1 << 20)) : count;
  return std::max(readable, count);
}

void DecodeSpan(const EyeRow& src, const Texel32* row, const float* table, const BytePlaneTable* planes, int lo,
                int count, float* r, float* g, float* b) {
#if QV_HAVE_AVX512_LOOKUP
  if (!table && HasAvx512Loops()) {
    const Texel32* first = row + lo;
    DecodeUnormAvx512(src, first, count, ReadableTexels(src, first, count), r, g, b);
    return;
  }
#endif
  if (planes && HasAvx512Loops()) {
    const Texel32* first = row + lo;
    LookupRunAvx512(*planes, src.r_shift, src.g_shift, src.b_shift, first, count, ReadableTexels(src, first, count),
                    {r, g, b});
  } else if (table) {
    Lookup(row + lo, src.r_shift, src.g_shift, src.b_shift, table, count, r, g, b);
  } else {
    DecodeUnorm(row + lo, src.r_shift, src.g_shift, src.b_shift, count, r, g, b);
  }
}

// Texel by texel, for runs that reach too far across the row.
void FetchFilteredEach(const EyeRow& top, const Texel32* bottom, const std::int32_t* i0, const std::int32_t* i1,
                       const float* w, float wy, const float* table, int n, const ChannelRows& out) {
  const auto decode = [table](std::uint32_t texel, int shift) {
    const std::uint32_t code = (texel >> shift) & 255u;
    return table ? table[code] : static_cast<float>(code) / 255.0f;
  };
  for (int i = 0; i < n; ++i) {
    const std::uint32_t t00 = top.row[i0[i]], t10 = top.row[i1[i]];
    const std::uint32_t t01 = bottom[i0[i]], t11 = bottom[i1[i]];
    const auto blend = [&](int s) {
      return BilinearLerp(BilinearLerp(decode(t00, s), decode(t01, s), wy),
                          BilinearLerp(decode(t10, s), decode(t11, s), wy), w[i]);
    };
    out.r[i] = blend(top.r_shift);
    out.g[i] = blend(top.g_shift);
    out.b[i] = blend(top.b_shift);
  }
}

#if QV_HAVE_AVX512_LOOKUP

// GCC 12's AVX-512 headers self-initialise their "undefined" vectors, which
// its own uninitialised-use analysis reports; nothing here reads them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has && Avx512LoopsAllowed();
}

// A 256-entry table held in sixteen registers. Lookups permute within pairs
// of registers (32 entries) and pick among the eight results by the top three
// bits of the code: no memory access per element, unlike scalar or gather loads.
struct RegisterTable {
  __m512 part[16];
};

__attribute__((target("avx512f"))) inline void LoadRegisterTable(const float* table, RegisterTable& t) {
  for (int i = 0; i < 16; ++i) t.part[i] = _mm512_loadu_ps(table + 16 * i);
}

__attribute__((target("avx512f"))) inline __m512 RegisterLookup(const RegisterTable& t, __m512i code) {
  __m512 pair[8];
  for (int j = 0; j < 8; ++j) pair[j] = _mm512_permutex2var_ps(t.part[2 * j], code, t.part[2 * j + 1]);
  const __mmask16 bit5 = _mm512_test_epi32_mask(code, _mm512_set1_epi32(32));
  const __mmask16 bit6 = _mm512_test_epi32_mask(code, _mm512_set1_epi32(64));
  const __mmask16 bit7 = _mm512_test_epi32_mask(code, _mm512_set1_epi32(128));
  const __m512 q0 = _mm512_mask_blend_ps(bit5, pair[0], pair[1]);
  const __m512 q1 = _mm512_mask_blend_ps(bit5, pair[2], pair[3]);
  const __m512 q2 = _mm512_mask_blend_ps(bit5, pair[4], pair[5]);
  const __m512 q3 = _mm512_mask_blend_ps(bit5, pair[6], pair[7]);
  const __m512 s0 = _mm512_mask_blend_ps(bit6, q0, q1);
  const __m512 s1 = _mm512_mask_blend_ps(bit6, q2, q3);
  return _mm512_mask_blend_ps(bit7, s0, s1);
}

// Contiguous texels through the table, sixteen at a time; returns how many it did.
__attribute__((target("avx512f"))) int LookupRunAvx512(const Texel32* row, int rs, int gs, int bs,
                                                       const float* table, int n, float* r, float* g, float* b) {
  if (n < 16) return 0;
  RegisterTable t;
  LoadRegisterTable(table, t);
  const __m512i mask = _mm512_set1_epi32(255);
  const __m512i shift_r = _mm512_set1_epi32(rs), shift_g = _mm512_set1_epi32(gs), shift_b = _mm512_set1_epi32(bs);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i texels = _mm512_loadu_si512(row + i);
    _mm512_storeu_ps(r + i, RegisterLookup(t, _mm512_and_si512(_mm512_srlv_epi32(texels, shift_r), mask)));
    _mm512_storeu_ps(g + i, RegisterLookup(t, _mm512_and_si512(_mm512_srlv_epi32(texels, shift_g), mask)));
    _mm512_storeu_ps(b + i, RegisterLookup(t, _mm512_and_si512(_mm512_srlv_epi32(texels, shift_b), mask)));
  }
  return i;
}

// code / 255 for sixteen texels at a time, as the division rounds it: the
// product with the rounded reciprocal corrected once by its residual is the
// correctly rounded quotient for every code 0..255 (the tests check all).
QV_MEDIA_AVX512_TARGET inline __m512 UnormDecode(__m512i texels, int shift) {
  const __m512 code =
      _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srl_epi32(texels, _mm_cvtsi32_si128(shift)), _mm512_set1_epi32(255)));
  const __m512 reciprocal = _mm512_set1_ps(1.0f / 255.0f);
  const __m512 q = _mm512_mul_ps(code, reciprocal);
  const __m512 residual = _mm512_fnmadd_ps(q, _mm512_set1_ps(255.0f), code);
  return _mm512_fmadd_ps(residual, reciprocal, q);
}

// Whole vectors where readable texels allow (the outputs have room for
// count rounded up to 16), a short copy for the rest.
QV_MEDIA_AVX512_TARGET inline void DecodeUnormAvx512(const EyeRow& src, const Texel32* first, int count,
                                                     int readable, float* r, float* g, float* b) {
  for (int i = 0; i < count; i += 16) {
    const __m512i texels = i + 16 <= readable ? _mm512_loadu_si512(first + i) : LoadInts(first + i, readable - i);
    _mm512_storeu_ps(r + i, UnormDecode(texels, src.r_shift));
    _mm512_storeu_ps(g + i, UnormDecode(texels, src.g_shift));
    _mm512_storeu_ps(b + i, UnormDecode(texels, src.b_shift));
  }
}

// The smallest and largest of the taps i0[0, n) and i1[0, n) (the tables
// have 16 entries of room past n).
QV_MEDIA_AVX512_TARGET void TapRange(const std::int32_t* i0, const std::int32_t* i1, int n, int* lo, int* hi) {
  __m512i low = _mm512_set1_epi32(i0[0]), high = _mm512_set1_epi32(i1[0]);
  for (int i = 0; i < n; i += 16) {
    const __mmask16 m = FirstLanes(n - i);
    const __m512i a = _mm512_loadu_si512(i0 + i), b = _mm512_loadu_si512(i1 + i);
    low = _mm512_mask_min_epi32(low, m, low, _mm512_min_epi32(a, b));
    high = _mm512_mask_max_epi32(high, m, high, _mm512_max_epi32(a, b));
  }
  *lo = _mm512_reduce_min_epi32(low);
  *hi = _mm512_reduce_max_epi32(high);
}

QV_MEDIA_AVX512_TARGET inline __m512 BlendRows(__m512 u, __m512 l, __m512 wy_rest, __m512 wy) {
  return _mm512_add_ps(_mm512_mul_ps(u, wy_rest), _mm512_mul_ps(l, wy));
}

// The horizontal taps of sixteen outputs: the same for every output row.
struct ColumnTaps {
  __m512i a, b;            // from lo, for the gathers
  __m512i a_near, b_near;  // from first, for the permutes
  __m512 w, w_rest;
  __mmask16 lanes;
  int first;
  bool near, within16;  // the taps span fewer than 32, 16 columns
};

QV_MEDIA_AVX512_TARGET inline ColumnTaps TapsAt(const std::int32_t* i0, const std::int32_t* i1, const float* w,
                                                int lo, int n, int i, bool ordered) {
  ColumnTaps t;
  const __m512i base = _mm512_set1_epi32(lo);
  t.lanes = FirstLanes(n - i);
  t.a = _mm512_sub_epi32(_mm512_loadu_si512(i0 + i), base);
  t.b = _mm512_sub_epi32(_mm512_loadu_si512(i1 + i), base);
  t.w = _mm512_loadu_ps(w + i);
  t.w_rest = _mm512_sub_ps(_mm512_set1_ps(1.0f), t.w);
  // Ordered taps: the first and last of the sixteen bound them all.
  t.first = ordered ? i0[i] - lo : _mm512_mask_reduce_min_epi32(t.lanes, t.a);
  const int last = ordered ? i1[std::min(i + 15, n - 1)] - lo : _mm512_mask_reduce_max_epi32(t.lanes, t.b);
  t.near = last - t.first < 32;
  t.within16 = last - t.first < 16;
  const __m512i shift = _mm512_set1_epi32(t.first);
  t.a_near = _mm512_sub_epi32(t.a, shift);
  t.b_near = _mm512_sub_epi32(t.b, shift);
  return t;
}

// Sixteen outputs i.. of all three channels of one output row, from its
// decoded upper and lower source rows, blending both rows in registers
// (vertically, then horizontally, as BlendVertically and BlendHorizontally
// do). The tap tables have 16 entries of room past n and out room for n
// rounded up to 16. When the taps of the sixteen lie within 32 neighbouring
// columns (everywhere but the most compressed edges of a strong warp) two
// registers per row and a permute replace the gathers.
QV_MEDIA_AVX512_TARGET inline void BlendColumns(const ColumnTaps& t, const float* const upper[3],
                                                const float* const lower[3], __m512 wy_rest, __m512 wyv,
                                                float* const outs[3], int i) {
  for (int c = 0; c < 3; ++c) {
    const float* u = upper[c];
    const float* l = lower[c];
    __m512 va, vb;
    if (t.within16) {
      const __m512 c0 = BlendRows(_mm512_loadu_ps(u + t.first), _mm512_loadu_ps(l + t.first), wy_rest, wyv);
      va = _mm512_permutexvar_ps(t.a_near, c0);
      vb = _mm512_permutexvar_ps(t.b_near, c0);
    } else if (t.near) {
      const __m512 c0 = BlendRows(_mm512_loadu_ps(u + t.first), _mm512_loadu_ps(l + t.first), wy_rest, wyv);
      const __m512 c1 =
          BlendRows(_mm512_loadu_ps(u + t.first + 16), _mm512_loadu_ps(l + t.first + 16), wy_rest, wyv);
      va = _mm512_permutex2var_ps(c0, t.a_near, c1);
      vb = _mm512_permutex2var_ps(c0, t.b_near, c1);
    } else {
      const __m512 zero = _mm512_setzero_ps();
      va = BlendRows(_mm512_mask_i32gather_ps(zero, t.lanes, t.a, u, 4),
                     _mm512_mask_i32gather_ps(zero, t.lanes, t.a, l, 4), wy_rest, wyv);
      vb = BlendRows(_mm512_mask_i32gather_ps(zero, t.lanes, t.b, u, 4),
                     _mm512_mask_i32gather_ps(zero, t.lanes, t.b, l, 4), wy_rest, wyv);
    }
    _mm512_storeu_ps(outs[c] + i, _mm512_add_ps(_mm512_mul_ps(va, t.w_rest), _mm512_mul_ps(vb, t.w)));
  }
}

// All three channels per block of sixteen outputs, so the taps are read and
// ranged once.
QV_MEDIA_AVX512_TARGET inline void BlendSpanAvx512(const float* const upper[3], const float* const lower[3],
                                                   float wy, const std::int32_t* i0, const std::int32_t* i1,
                                                   const float* w, int lo, int n, bool ordered,
                                                   const ChannelRows& out) {
  const __m512 wyv = _mm512_set1_ps(wy), wy_rest = _mm512_sub_ps(_mm512_set1_ps(1.0f), wyv);
  float* const outs[3] = {out.r, out.g, out.b};
  for (int i = 0; i < n; i += 16) BlendColumns(TapsAt(i0, i1, w, lo, n, i, ordered), upper, lower, wy_rest, wyv, outs, i);
}

// Unorm source rows first_row to last_row, columns [lo, lo + span), into
// scratch as FetchFilteredRows lays it out: one call for all rows.
QV_MEDIA_AVX512_TARGET void DecodeUnormRowsAvx512(const EyeRow& format, const std::uint8_t* data,
                                                  std::size_t bytes_per_row, int first_row, int last_row, int lo,
                                                  int span, float* scratch, std::size_t per_row, std::size_t stride) {
  for (int r = first_row; r <= last_row; ++r) {
    float* decoded = scratch + per_row * static_cast<std::size_t>(r - first_row);
    const Texel32* first = reinterpret_cast<const Texel32*>(data + bytes_per_row * static_cast<std::size_t>(r)) + lo;
    DecodeUnormAvx512(format, first, span, ReadableTexels(format, first, span), decoded, decoded + stride,
                      decoded + 2 * stride);
  }
}

// The output rows of FetchFilteredRows from the decoded source rows in
// scratch (per_row floats each, channels stride apart): one call for all
// rows, the blend inlined. The column taps of each block of sixteen outputs
// are set up once for all rows.
QV_MEDIA_AVX512_TARGET void BlendRowsAvx512(const float* scratch, std::size_t per_row, std::size_t stride,
                                            int first_row, const qv::gpu::BilinearTapInfo* row_taps, int rows,
                                            const std::int32_t* i0, const std::int32_t* i1, const float* w, int lo,
                                            int n, const ChannelRows& out, std::size_t out_stride) {
  const __m512 one = _mm512_set1_ps(1.0f);
  for (int i = 0; i < n; i += 16) {
    const ColumnTaps taps = TapsAt(i0, i1, w, lo, n, i, true);
    for (int k = 0; k < rows; ++k) {
      const float* upper = scratch + per_row * static_cast<std::size_t>(row_taps[k].i0 - first_row);
      const float* lower = scratch + per_row * static_cast<std::size_t>(row_taps[k].i1 - first_row);
      const float* const u[3] = {upper, upper + stride, upper + 2 * stride};
      const float* const l[3] = {lower, lower + stride, lower + 2 * stride};
      const __m512 wyv = _mm512_set1_ps(row_taps[k].w);
      const std::size_t at = out_stride * static_cast<std::size_t>(k);
      float* const outs[3] = {out.r + at, out.g + at, out.b + at};
      BlendColumns(taps, u, l, _mm512_sub_ps(one, wyv), wyv, outs, i);
    }
  }
}

#pragma GCC diagnostic pop

#endif

}  // namespace

void DecodeUnormRun(const EyeRow& src, int n, const ChannelRows& out) {
  DecodeSpan(src, src.row, nullptr, nullptr, 0, n, out.r, out.g, out.b);
}

void LookupTexels(const EyeRow& src, const std::int32_t* index, const float* table, int n, const ChannelRows& out) {
  if (!index) {
    int done = 0;
#if QV_HAVE_AVX512_LOOKUP
    if (HasAvx512())
      done = LookupRunAvx512(src.row, src.r_shift, src.g_shift, src.b_shift, table, n, out.r, out.g, out.b);
#endif
    Lookup(src.row + done, src.r_shift, src.g_shift, src.b_shift, table, n - done, out.r + done, out.g + done,
           out.b + done);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const std::uint32_t t = src.row[index[i]];
    out.r[i] = table[(t >> src.r_shift) & 255u];
    out.g[i] = table[(t >> src.g_shift) & 255u];
    out.b[i] = table[(t >> src.b_shift) & 255u];
  }
}

// The decoded span [lo, lo + span) of a row, from the cache when it is there.
const DecodedRows::Entry& Decoded(const EyeRow& format, const Texel32* row, const float* table,
                                  const BytePlaneTable* planes, int lo, int span, DecodedRows& cache) {
  for (int i = 0; i < 2; ++i) {
    const DecodedRows::Entry& e = cache.entries[i];
    if (e.row == row && e.table == table && e.lo == lo && e.span == span) {
      cache.replace_next = 1 - i;  // keep the entry just used
      return e;
    }
  }
  DecodedRows::Entry& e = cache.entries[cache.replace_next];
  cache.replace_next = 1 - cache.replace_next;
  DecodeSpan(format, row, table, planes, lo, span, e.channel[0], e.channel[1], e.channel[2]);
  e.row = row, e.table = table, e.lo = lo, e.span = span;
  return e;
}

void FetchFiltered(const EyeRow& top, const Texel32* bottom, const std::int32_t* i0, const std::int32_t* i1,
                   const float* w, float wy, const float* table, const BytePlaneTable* planes, int n, bool ordered,
                   const ChannelRows& out, DecodedRows& cache) {
  if (n <= 0) return;
  int lo = i0[0], hi = i1[0];
  if (ordered) {
    hi = i1[n - 1];
  } else
#if QV_HAVE_AVX512_LOOKUP
  if (planes && HasAvx512Loops()) {
    TapRange(i0, i1, n, &lo, &hi);
  } else
#endif
  {
    for (int i = 0; i < n; ++i) {
      lo = std::min({lo, i0[i], i1[i]});
      hi = std::max({hi, i0[i], i1[i]});
    }
  }
  const int span = hi - lo + 1;
  if (span > kMaxSpan) {
    FetchFilteredEach(top, bottom, i0, i1, w, wy, table, n, out);
    return;
  }
  const DecodedRows::Entry& upper = Decoded(top, top.row, table, planes, lo, span, cache);
  // Looking up the lower row cannot evict the upper one: two entries, and the
  // one just used is never the next replaced.
  const DecodedRows::Entry& lower = Decoded(top, bottom, table, planes, lo, span, cache);
  float* outs[3] = {out.r, out.g, out.b};
#if QV_HAVE_AVX512_LOOKUP
  if (planes && HasAvx512Loops()) {
    const float* const u[3] = {upper.channel[0], upper.channel[1], upper.channel[2]};
    const float* const l[3] = {lower.channel[0], lower.channel[1], lower.channel[2]};
    BlendSpanAvx512(u, l, wy, i0, i1, w, lo, n, ordered, out);
    return;
  }
#endif
  alignas(64) float column[kMaxSpan];
  for (int c = 0; c < 3; ++c) {
    BlendVertically(upper.channel[c], lower.channel[c], wy, span, column);
    BlendHorizontally(column, i0, i1, w, lo, n, outs[c]);
  }
}

bool FetchFilteredRows(const EyeRow& format, const std::uint8_t* data, std::size_t bytes_per_row,
                       const qv::gpu::BilinearTapInfo* row_taps, int rows, const std::int32_t* i0,
                       const std::int32_t* i1, const float* w, int n, const float* table, const BytePlaneTable* planes,
                       const ChannelRows& out, std::size_t out_stride, std::vector<float>& scratch) {
#if QV_HAVE_AVX512_LOOKUP
  if (n <= 0 || rows <= 0 || !HasAvx512Loops() || (table && !planes)) return false;
  const int lo = i0[0], hi = i1[n - 1];
  const int span = hi - lo + 1;
  const int first_row = row_taps[0].i0, last_row = row_taps[rows - 1].i1;
  if (span > kMaxSpan || last_row < first_row) return false;
  // Room for the whole vectors the decode writes (64 wide for table lookups,
  // 16 for the arithmetic) and for the blends' reads of 32 past a tap.
  const int written = table ? (span + 63) / 64 * 64 : (span + 15) / 16 * 16;
  const std::size_t stride = static_cast<std::size_t>(written + 32);
  const std::size_t per_row = 3 * stride;
  scratch.resize(per_row * static_cast<std::size_t>(last_row - first_row + 1));
  if (!table) {
    DecodeUnormRowsAvx512(format, data, bytes_per_row, first_row, last_row, lo, span, scratch.data(), per_row, stride);
  } else {
    for (int r = first_row; r <= last_row; ++r) {
      float* decoded = scratch.data() + per_row * static_cast<std::size_t>(r - first_row);
      const auto* row = reinterpret_cast<const Texel32*>(data + bytes_per_row * static_cast<std::size_t>(r));
      DecodeSpan(format, row, table, planes, lo, span, decoded, decoded + stride, decoded + 2 * stride);
    }
  }
  BlendRowsAvx512(scratch.data(), per_row, stride, first_row, row_taps, rows, i0, i1, w, lo, n, out, out_stride);
  return true;
#else
  (void)format, (void)data, (void)bytes_per_row, (void)row_taps, (void)rows, (void)i0, (void)i1, (void)w, (void)n,
      (void)table, (void)planes, (void)out, (void)out_stride, (void)scratch;
  return false;
#endif
}

}  // namespace qv::media
