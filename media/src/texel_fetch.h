// Reading rows of 8-bit RGBA/BGRA texels into per-channel float arrays: the
// inner loops of the conversion kernel.
//
// The loops are plain C++ written for the compiler's vectoriser (one copy
// per vector width, chosen at load time). Every function computes exactly
// what reading the texels through the decode table, and blending them as
// Texture::Sample does, would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv/gpu/sampler.h"

namespace qv::media {

struct BytePlaneTable;

// Texture memory is raw bytes; texels are read as 32-bit words.
using Texel32 = std::uint32_t __attribute__((may_alias));

// One source row of an eye and the bit position of each channel in a texel.
struct EyeRow {
  const Texel32* row;
  int r_shift, g_shift, b_shift;
  const Texel32* end = nullptr;  // past the texture's last texel, when known
};

struct ChannelRows {
  float* r;
  float* g;
  float* b;
};

// Source columns one filtered run may cover.
inline constexpr int kMaxFilterSpan = 1024;

// Decoded spans of the source rows a threadgroup read last. Successive output
// rows mostly share their source rows, so each is decoded about once. Lives
// for one threadgroup: texture memory may hold other pictures later.
struct DecodedRows {
  struct Entry {
    const Texel32* row = nullptr;
    const float* table = nullptr;
    int lo = 0, span = 0;
    // Room past the span: the vectorised lookup writes 64 columns and the
    // vectorised blend reads 32 at once.
    alignas(64) float channel[3][kMaxFilterSpan + 64];
  };
  Entry entries[2];
  int replace_next = 0;
};

// out[i] = code of src.row[i] / 255 (the unorm decode), i in [0, n); out has
// room for n rounded up to 16.
void DecodeUnormRun(const EyeRow& src, int n, const ChannelRows& out);
// out[i] = table[code of src.row[index[i]]]; index null means index[i] = i.
void LookupTexels(const EyeRow& src, const std::int32_t* index, const float* table, int n, const ChannelRows& out);
// Bilinear blend of texels i0[i], i1[i] of rows top and bottom with
// horizontal weights w[i] and vertical weight wy; texels are decoded through
// table, or as unorm when table is null. planes, when not null, is the
// decode table (unorm or table) split for the vectorised lookup; the
// vectorised path needs 16 entries of room past n in i0, i1 and w, and room
// for n rounded up to 16 in out. Columns are blended vertically once each,
// then horizontally per output. ordered says that i0 and i1 never decrease
// and i0[i] <= i1[i], so the first and last taps bound every run.
void FetchFiltered(const EyeRow& top, const Texel32* bottom, const std::int32_t* i0, const std::int32_t* i1,
                   const float* w, float wy, const float* table, const BytePlaneTable* planes, int n, bool ordered,
                   const ChannelRows& out, DecodedRows& cache);

// Filtered colours of output rows [0, rows) of one eye at once: row k blends
// source rows row_taps[k].i0 and .i1 (which never decrease with k) of the
// texture at data, columns as FetchFiltered with ordered taps. Each source
// row is decoded once, into scratch. Writes n values per channel of each row
// (room for n rounded up to 16); row k goes to out's arrays advanced by
// k * out_stride floats. Returns false, doing nothing, where the vectorised
// loops are not available or the columns span too far.
bool FetchFilteredRows(const EyeRow& format, const std::uint8_t* data, std::size_t bytes_per_row,
                       const qv::gpu::BilinearTapInfo* row_taps, int rows, const std::int32_t* i0,
                       const std::int32_t* i1, const float* w, int n, const float* table, const BytePlaneTable* planes,
                       const ChannelRows& out, std::size_t out_stride, std::vector<float>& scratch);

}  // namespace qv::media
