// The codes of a strip of two picture rows whose pixels are each one 8-bit
// texel of a contiguous run (foveation off), straight from the texels: the
// colours go from the lookup to the codes without a round trip through
// memory.
#pragma once

#include <cstdint>

#include "texel_fetch.h"

namespace qv::media {

struct BytePlaneTable;

// n (even) columns: texels upper[0, n) and lower[0, n) looked up in toned
// (decode, gain and gamma), the luma codes << 6 to luma_top and
// luma_bottom, (Cb << 6, Cr << 6) pairs to chroma; the same codes
// WriteStripCodes gives for the looked-up colours. Only for machines with
// HasAvx512Loops().
void WriteCentredStripCodesAvx512(const BytePlaneTable& toned, int r_shift, int g_shift, int b_shift,
                                  const Texel32* upper, const Texel32* lower, int n, std::uint16_t* luma_top,
                                  std::uint16_t* luma_bottom, std::uint16_t* chroma);

}  // namespace qv::media
