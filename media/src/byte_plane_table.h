// A 256-entry float table split into its four byte planes, so that 64
// lookups are a handful of byte permutes instead of 64 loads: the lookup of
// 8-bit texel codes (decode, or decode with gain and gamma folded in).
#pragma once

#include <cstdint>

#include "texel_fetch.h"

namespace qv::media {

struct BytePlaneTable {
  // plane[k][c] is byte k (little-endian) of the float for code c.
  alignas(64) std::uint8_t plane[4][256];
};

void BuildBytePlaneTable(const float* table, BytePlaneTable& out);

// n contiguous texels of one row, 64 at a time. Where readable (>= n)
// texels can be read from row, whole vectors are read, and the outputs then
// need room for n rounded up to 64.
void LookupRunAvx512(const BytePlaneTable& table, int r_shift, int g_shift, int b_shift, const Texel32* row, int n,
                     int readable, const ChannelRows& out);

}  // namespace qv::media
