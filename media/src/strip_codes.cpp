// The AVX-512 path performs the operations of LumaCode, CbCode and CrCode in
// their order, so it writes the same codes as the portable loops.
#include "strip_codes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "avx512_support.h"
#include "conversion_math.h"
#include "fast_tone.h"
#include "fast_tone_vector.h"
#include "tone_run.h"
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

namespace {

QV_VECTOR_CLONES void WriteLuma(const RowColours& c, int n, std::uint16_t* out) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint16_t>(LumaCode(pax_y(c.r[i], c.g[i], c.b[i])) << 6);
}

// Mean of each 2 x 2 block, summed top left, top right, bottom left, bottom right.
QV_VECTOR_CLONES void WriteChroma(const RowColours& top, const RowColours& bottom, int pairs, std::uint16_t* out) {
  for (int i = 0; i < pairs; ++i) {
    const int l = 2 * i, r = 2 * i + 1;
    const float ar = (((top.r[l] + top.r[r]) + bottom.r[l]) + bottom.r[r]) * 0.25f;
    const float ag = (((top.g[l] + top.g[r]) + bottom.g[l]) + bottom.g[r]) * 0.25f;
    const float ab = (((top.b[l] + top.b[r]) + bottom.b[l]) + bottom.b[r]) * 0.25f;
    out[2 * i] = static_cast<std::uint16_t>(CbCode(ar, ag, ab) << 6);
    out[2 * i + 1] = static_cast<std::uint16_t>(CrCode(ar, ag, ab) << 6);
  }
}

#if QV_MEDIA_AVX512

// RoundedCode(v, lo, hi) << 6.
QV_MEDIA_AVX512_TARGET inline __m512i ShiftedCode(__m512 v, int lo, int hi) {
  return _mm512_slli_epi32(RoundedCodes(v, lo, hi), 6);
}

// Colours past n are stale values of the strip buffers: computed on, never stored.
QV_MEDIA_AVX512_TARGET inline void LumaRow(const RowColours& c, int at, int n, std::uint16_t* out) {
  const __m512 r = _mm512_load_ps(c.r + at), g = _mm512_load_ps(c.g + at), b = _mm512_load_ps(c.b + at);
  StoreWords(out + at, n - at, ShiftedCode(LumaValue(r, g, b), 64, 940));
}

// The left and the right columns of the pairs in 32 values.
struct Pairs {
  __m512 left, right;
};

QV_MEDIA_AVX512_TARGET inline Pairs SplitPairs(__m512 a, __m512 b) {
  const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odd = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  return {_mm512_permutex2var_ps(a, even, b), _mm512_permutex2var_ps(a, odd, b)};
}

// Means of the 16 blocks of 32 columns, each row given as two vectors.
QV_MEDIA_AVX512_TARGET inline __m512 BlockMean(const __m512 top[2], const __m512 bottom[2]) {
  const Pairs t = SplitPairs(top[0], top[1]), u = SplitPairs(bottom[0], bottom[1]);
  return BlockMeanOf(t.left, t.right, u.left, u.right);
}

QV_MEDIA_AVX512_TARGET inline __m512 BlockMean(const float* top, const float* bottom, int at) {
  const __m512 t[2] = {_mm512_load_ps(top + at), _mm512_load_ps(top + at + 16)};
  const __m512 u[2] = {_mm512_load_ps(bottom + at), _mm512_load_ps(bottom + at + 16)};
  return BlockMean(t, u);
}

// Whole cache lines of codes are written with streaming stores: the planes
// are written once and read by the encoder later, so reading the lines in
// first would only cost time. FinishStripWrites orders them.
QV_MEDIA_AVX512_TARGET inline bool WholeLine(const void* p, int lanes, int have) {
  return have >= lanes && reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
}

QV_MEDIA_AVX512_TARGET inline __m256i LumaWords(const RowColours& c, int from) {
  const __m512 r = _mm512_load_ps(c.r + from), g = _mm512_load_ps(c.g + from), b = _mm512_load_ps(c.b + from);
  return _mm512_cvtepi32_epi16(ShiftedCode(LumaValue(r, g, b), 64, 940));
}

QV_MEDIA_AVX512_TARGET void LumaRow32(const RowColours& c, int at, int n, std::uint16_t* out) {
  if (!WholeLine(out + at, 32, n - at)) {
    LumaRow(c, at, n, out);
    if (at + 16 < n) LumaRow(c, at + 16, n, out);
    return;
  }
  const __m512i line = _mm512_inserti64x4(_mm512_castsi256_si512(LumaWords(c, at)), LumaWords(c, at + 16), 1);
  _mm512_stream_si512(reinterpret_cast<__m512i*>(out + at), line);
}

QV_MEDIA_AVX512_TARGET void WriteStripCodesAvx512(const RowColours& top, const RowColours& bottom, int n,
                                                  std::uint16_t* luma_top, std::uint16_t* luma_bottom,
                                                  std::uint16_t* chroma) {
  for (int at = 0; at < n; at += 32) {
    LumaRow32(top, at, n, luma_top);
    LumaRow32(bottom, at, n, luma_bottom);
  }
  for (int at = 0; at < n; at += 32) {
    const __m512 ar = BlockMean(top.r, bottom.r, at);
    const __m512 ag = BlockMean(top.g, bottom.g, at);
    const __m512 ab = BlockMean(top.b, bottom.b, at);
    const ChromaValues c = ChromaValue(ar, ag, ab);
    const __m512i pair =
        _mm512_or_si512(ShiftedCode(c.cb, 64, 960), _mm512_slli_epi32(ShiftedCode(c.cr, 64, 960), 16));
    StoreStreamed(chroma + at, (n - at) / 2, pair);
  }
}

// The code of each lane of v (of the approximate colours) and the lanes
// whose value lies within margin of a rounding edge (or is NaN): only there
// can the exact value round differently. The caller gives 0.5 - margin,
// rounded once (less than the margins' 2^-22). Away from the edges rounding
// to nearest is the same as rounding halves up, and |v| < 2^31 (toned values
// are below 4^4, see BuildFastTone), so the conversion is exact; v - nearest
// is exact too. Without saturation the values lie in [lo - 0.5, hi + 0.5)
// (toned values in [0, 1] give codes in range, and the few ulps FastPow may
// add stay far inside the half), so only NaN lanes, which are near anyway,
// could leave the range: no clamp is needed. Where the values can exceed 1
// (saturates), codes are clamped, and lanes that clamp to lo or hi wherever
// in the margin the exact value lies are kept too: v -/+ margin rounds by at
// most 2^-10 below 2^14, and larger values are far past every clamp.
struct CheckedCodes {
  __m512i code;
  __mmask16 near;
};

QV_MEDIA_AVX512_TARGET inline CheckedCodes CodesNearEdges(__m512 v, __m512 half_less_margin, int lo, int hi,
                                                          bool saturates) {
  const __m512 nearest = _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __mmask16 clear = _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(v, nearest)), half_less_margin, _CMP_LT_OQ);
  __m512i code = _mm512_cvtps_epi32(nearest);
  if (saturates) {
    constexpr float kRounding = 1.0f / 1024.0f;
    const __m512 margin = _mm512_sub_ps(Splat(0.5f), half_less_margin);
    clear |= _mm512_cmp_ps_mask(_mm512_sub_ps(v, margin), Splat(static_cast<float>(hi) + 0.5f + kRounding),
                                _CMP_GT_OQ);
    clear |= _mm512_cmp_ps_mask(_mm512_add_ps(v, margin), Splat(static_cast<float>(lo) - 0.5f - kRounding),
                                _CMP_LT_OQ);
    code = _mm512_min_epi32(_mm512_max_epi32(code, _mm512_set1_epi32(lo)), _mm512_set1_epi32(hi));
  }
  return {_mm512_slli_epi32(code, 6), static_cast<__mmask16>(~clear)};
}

// 0.5 - (per_value * value + base), rounded once.
QV_MEDIA_AVX512_TARGET inline __m512 HalfLessMargin(__m512 value, float per_value, float base) {
  return _mm512_fnmadd_ps(value, Splat(per_value), Splat(0.5f - base));
}

// Luma of approximate colours: fused, so it rounds less than the exact
// path's separate products and sums, within the same bound.
QV_MEDIA_AVX512_TARGET inline __m512 FusedLuma(__m512 r, __m512 g, __m512 b) {
  return _mm512_fmadd_ps(Splat(0.0722f), b, _mm512_fmadd_ps(Splat(0.7152f), g, _mm512_mul_ps(Splat(0.2126f), r)));
}

struct CheckedWords {
  __m256i words;
  __mmask16 near;
};

QV_MEDIA_AVX512_TARGET inline CheckedWords LumaWordsChecked(__m512 r, __m512 g, __m512 b, const CodeMargins& m) {
  const __m512 y = FusedLuma(r, g, b);
  const __m512 v = _mm512_fmadd_ps(Splat(876.0f), y, Splat(64.0f));
  const CheckedCodes codes = CodesNearEdges(v, HalfLessMargin(y, m.luma_per_y, m.luma_base), 64, 940, m.saturates);
  return {_mm512_cvtepi32_epi16(codes.code), codes.near};
}

// Approximately toned colours of 32 columns of one row, 16 per vector.
struct TonedColumns {
  __m512 r[2], g[2], b[2];
};

QV_MEDIA_AVX512_TARGET inline TonedColumns ToneColumns(const FastToneRegisters& t, bool gain, const RowColours& c,
                                                       int at) {
  TonedColumns out;
  for (int h = 0; h < 2; ++h) {
    out.r[h] = FastToneVector(t, gain, _mm512_load_ps(c.r + at + 16 * h));
    out.g[h] = FastToneVector(t, gain, _mm512_load_ps(c.g + at + 16 * h));
    out.b[h] = FastToneVector(t, gain, _mm512_load_ps(c.b + at + 16 * h));
  }
  return out;
}

// Luma codes of columns [at, at + 32) of one row; returns the blocks (bits
// at / 2 ...) with a luma value near an edge. Inlined, so that the toned
// colours stay in registers. The codes of this path go through the cache,
// not streamed: the exact redo writes over some of them soon after, and on a
// streamed line each such write would wait for the line to be read back from
// memory.
QV_MEDIA_AVX512_TARGET __attribute__((always_inline)) inline std::uint32_t LumaRow32Checked(
    const TonedColumns& c, int at, int n, std::uint16_t* out, const CodeMargins& m) {
  const CheckedWords lo = LumaWordsChecked(c.r[0], c.g[0], c.b[0], m);
  const CheckedWords hi = LumaWordsChecked(c.r[1], c.g[1], c.b[1], m);
  const std::uint32_t near = (lo.near & FirstLanes(n - at)) |
                             (static_cast<std::uint32_t>(hi.near & FirstLanes(n - at - 16)) << 16);
  StoreInts(out + at, (n - at) / 2, _mm512_inserti64x4(_mm512_castsi256_si512(lo.words), hi.words, 1));
  // Bit k: lane 2k or 2k + 1 is near.
  return _pext_u32(near | (near >> 1), 0x55555555u) << (at / 2);
}

// Cb and Cr codes of the 16 blocks of columns [at, at + 32); returns the
// blocks with a value near an edge.
QV_MEDIA_AVX512_TARGET __attribute__((always_inline)) inline std::uint32_t ChromaChecked(
    const TonedColumns& top, const TonedColumns& bottom, int at, int n, std::uint16_t* chroma, const CodeMargins& m) {
  // The quotients by 1.8556 and 1.5748 become products with the rounded
  // scales 896 / 1.8556 and 896 / 1.5748 (one more rounding, in the margins).
  const __m512 cb_scale = Splat(896.0f / 1.8556f), cr_scale = Splat(896.0f / 1.5748f);
  const __m512 ar = BlockMean(top.r, bottom.r);
  const __m512 ag = BlockMean(top.g, bottom.g);
  const __m512 ab = BlockMean(top.b, bottom.b);
  const __m512 y = FusedLuma(ar, ag, ab);
  const __m512 cb = _mm512_fmadd_ps(cb_scale, _mm512_sub_ps(ab, y), Splat(512.0f));
  const __m512 cr = _mm512_fmadd_ps(cr_scale, _mm512_sub_ps(ar, y), Splat(512.0f));
  const CheckedCodes cb_codes =
      CodesNearEdges(cb, HalfLessMargin(_mm512_add_ps(ab, y), m.cb_per_sum, m.cb_base), 64, 960, m.saturates);
  const CheckedCodes cr_codes =
      CodesNearEdges(cr, HalfLessMargin(_mm512_add_ps(ar, y), m.cr_per_sum, m.cr_base), 64, 960, m.saturates);
  const __m512i pair = _mm512_or_si512(cb_codes.code, _mm512_slli_epi32(cr_codes.code, 16));
  StoreInts(chroma + at, (n - at) / 2, pair);  // through the cache, as the luma
  return static_cast<std::uint32_t>((cb_codes.near | cr_codes.near) & FirstLanes((n - at) / 2)) << (at / 2);
}

// The toned colours stay in registers from the tone to the codes.
QV_MEDIA_AVX512_TARGET __attribute__((always_inline)) inline std::uint32_t CheckedStrip(
    const FastToneRegisters& t, const FastTone& fast, const RowColours& top, const RowColours& bottom, int n,
    std::uint16_t* luma_top, std::uint16_t* luma_bottom, std::uint16_t* chroma) {
  const CodeMargins& m = fast.margins;
  std::uint32_t blocks = 0;
  for (int at = 0; at < n; at += 32) {
    const TonedColumns upper = ToneColumns(t, fast.apply_gain, top, at);
    const TonedColumns lower = ToneColumns(t, fast.apply_gain, bottom, at);
    blocks |= LumaRow32Checked(upper, at, n, luma_top, m);
    blocks |= LumaRow32Checked(lower, at, n, luma_bottom, m);
    blocks |= ChromaChecked(upper, lower, at, n, chroma, m);
  }
  return blocks;
}

QV_MEDIA_AVX512_TARGET std::uint32_t WriteStripCodesCheckedAvx512(const FastTone& fast, const RowColours& top,
                                                                  const RowColours& bottom, int n,
                                                                  std::uint16_t* luma_top,
                                                                  std::uint16_t* luma_bottom, std::uint16_t* chroma) {
  return CheckedStrip(LoadFastTone(fast), fast, top, bottom, n, luma_top, luma_bottom, chroma);
}

QV_MEDIA_AVX512_TARGET void WriteStripsCheckedAvx512(const FastTone& fast, const RowColours* lines, int strips, int n,
                                                     const StripTargets& to, std::uint32_t* near_edge) {
  const FastToneRegisters t = LoadFastTone(fast);
  for (int s = 0; s < strips; ++s) {
    near_edge[s] =
        CheckedStrip(t, fast, lines[2 * s], lines[2 * s + 1], n, to.LumaTop(s), to.LumaBottom(s), to.Chroma(s));
  }
}

// The exact codes of four gathered blocks (top left, top right, bottom
// left, bottom right of each in turn, already toned), as LumaCode, CbCode
// and CrCode give them: per block the two top luma words, the two bottom
// ones and the (Cb, Cr) pair, each pair as one 32-bit word.
struct FourBlockCodes {
  alignas(64) std::uint32_t luma[8];  // top, bottom of block 0, then of block 1, ...
  alignas(64) std::uint32_t chroma[16];  // at 4 i for block i
};

// Lane i + by of v in lane i (the lanes past the top wrap round, unused).
QV_MEDIA_AVX512_TARGET inline __m512 NextLane(__m512 v, int by) {
  const __m512i index = _mm512_add_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                         _mm512_set1_epi32(by));
  return _mm512_permutexvar_ps(index, v);
}

// The block mean of WriteChroma, in the lane of each block's top left.
QV_MEDIA_AVX512_TARGET inline __m512 GatheredBlockMean(__m512 v) {
  return BlockMeanOf(v, NextLane(v, 1), NextLane(v, 2), NextLane(v, 3));
}

QV_MEDIA_AVX512_TARGET void FourBlockCodesAvx512(const float* r, const float* g, const float* b, FourBlockCodes& out) {
  const __m512 vr = _mm512_load_ps(r), vg = _mm512_load_ps(g), vb = _mm512_load_ps(b);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.luma),
                     _mm512_cvtepi32_epi16(ShiftedCode(LumaValue(vr, vg, vb), 64, 940)));
  const ChromaValues c = ChromaValue(GatheredBlockMean(vr), GatheredBlockMean(vg), GatheredBlockMean(vb));
  _mm512_store_si512(out.chroma,
                     _mm512_or_si512(ShiftedCode(c.cb, 64, 960), _mm512_slli_epi32(ShiftedCode(c.cr, 64, 960), 16)));
}

#endif

// The blocks of a strip of n columns, bit i for columns 2i, 2i + 1.
std::uint32_t EveryBlock(int n) { return n >= 64 ? 0xffffffffu : (1u << (n / 2)) - 1u; }

}  // namespace

void WriteStripCodes(const RowColours& top, const RowColours& bottom, int n, std::uint16_t* luma_top,
                     std::uint16_t* luma_bottom, std::uint16_t* chroma) {
#if QV_MEDIA_AVX512
  if (HasAvx512Loops()) {
    WriteStripCodesAvx512(top, bottom, n, luma_top, luma_bottom, chroma);
    return;
  }
#endif
  WriteLuma(top, n, luma_top);
  WriteLuma(bottom, n, luma_bottom);
  WriteChroma(top, bottom, n / 2, chroma);
}

void WriteStripsChecked(const FastTone& fast, const RowColours* lines, int strips, int n, const StripTargets& to,
                        std::uint32_t* near_edge) {
#if QV_MEDIA_AVX512
  if (HasAvx512Loops()) {
    WriteStripsCheckedAvx512(fast, lines, strips, n, to, near_edge);
    return;
  }
#endif
  // Without the vector loops nothing is toned approximately; every block is redone.
  (void)fast, (void)lines, (void)to;
  for (int s = 0; s < strips; ++s) near_edge[s] = EveryBlock(n);
}

std::uint32_t WriteStripCodesChecked(const FastTone& fast, const RowColours& top, const RowColours& bottom, int n,
                                     std::uint16_t* luma_top, std::uint16_t* luma_bottom, std::uint16_t* chroma) {
#if QV_MEDIA_AVX512
  if (HasAvx512Loops()) return WriteStripCodesCheckedAvx512(fast, top, bottom, n, luma_top, luma_bottom, chroma);
#endif
  // Without the vector loops nothing is toned approximately; every block is redone.
  (void)fast, (void)top, (void)bottom, (void)luma_top, (void)luma_bottom, (void)chroma;
  return EveryBlock(n);
}

void ExactBlockRedo::Add(const RowColours& top, const RowColours& bottom, std::uint32_t blocks,
                         std::uint16_t* luma_top, std::uint16_t* luma_bottom, std::uint16_t* chroma) {
  for (std::uint32_t rest = blocks; rest; rest &= rest - 1) {
    if (count_ == kMaxBlocks) Finish();
    const int l = 2 * std::countr_zero(rest), at = 4 * count_;
    const float* sources[3][2] = {{top.r, bottom.r}, {top.g, bottom.g}, {top.b, bottom.b}};
    float* outs[3] = {r_, g_, b_};
    for (int c = 0; c < 3; ++c) {
      outs[c][at] = sources[c][0][l];
      outs[c][at + 1] = sources[c][0][l + 1];
      outs[c][at + 2] = sources[c][1][l];
      outs[c][at + 3] = sources[c][1][l + 1];
    }
    targets_[count_++] = {luma_top + l, luma_bottom + l, chroma + l};
  }
}

void ExactBlockRedo::Finish() {
  if (count_ == 0) return;
  ToneRun(tone_, 4 * count_, r_, g_, b_);
#if QV_MEDIA_AVX512
  if (HasAvx512Loops()) {
    for (int first = 0; first < count_; first += 4) {
      FourBlockCodes codes;
      FourBlockCodesAvx512(r_ + 4 * first, g_ + 4 * first, b_ + 4 * first, codes);
      for (int i = 0; i < 4 && first + i < count_; ++i) {
        const Target& t = targets_[first + i];
        std::memcpy(t.luma_top, &codes.luma[2 * i], 4);
        std::memcpy(t.luma_bottom, &codes.luma[2 * i + 1], 4);
        std::memcpy(t.chroma, &codes.chroma[4 * i], 4);
      }
    }
    count_ = 0;
    return;
  }
#endif
  for (int i = 0; i < count_; ++i) {
    const Target& t = targets_[i];
    const int at = 4 * i;
    const float* r = r_ + at;
    const float* g = g_ + at;
    const float* b = b_ + at;
    t.luma_top[0] = static_cast<std::uint16_t>(LumaCode(pax_y(r[0], g[0], b[0])) << 6);
    t.luma_top[1] = static_cast<std::uint16_t>(LumaCode(pax_y(r[1], g[1], b[1])) << 6);
    t.luma_bottom[0] = static_cast<std::uint16_t>(LumaCode(pax_y(r[2], g[2], b[2])) << 6);
    t.luma_bottom[1] = static_cast<std::uint16_t>(LumaCode(pax_y(r[3], g[3], b[3])) << 6);
    const float ar = (((r[0] + r[1]) + r[2]) + r[3]) * 0.25f;
    const float ag = (((g[0] + g[1]) + g[2]) + g[3]) * 0.25f;
    const float ab = (((b[0] + b[1]) + b[2]) + b[3]) * 0.25f;
    t.chroma[0] = static_cast<std::uint16_t>(CbCode(ar, ag, ab) << 6);
    t.chroma[1] = static_cast<std::uint16_t>(CrCode(ar, ag, ab) << 6);
  }
  count_ = 0;
}

void FinishStripWrites() {
#if QV_MEDIA_AVX512
  if (HasAvx512Loops()) _mm_sfence();
#endif
}

}  // namespace qv::media
