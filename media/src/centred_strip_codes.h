// The codes of a strip of two picture rows whose pixels are each one 8-bit
// texel of a contiguous run (foveation off), straight from the texels: the
// colours go from the lookup to the codes without a round trip through
// memory.
#pragma once

#include <cstdint>

#include "strip_codes.h"
#include "texel_fetch.h"

namespace qv::media {

struct BytePlaneTable;

// Strips of n (even) columns: strip s looks up texels upper[s][0, n) and
// lower[s][0, n) in toned (decode, gain and gamma) and writes the luma
// codes << 6 to the luma rows 2s and 2s + 1 of to and (Cb << 6, Cr << 6)
// pairs to its chroma row s; the same codes WriteStripCodes gives for the
// looked-up colours. Only for machines with HasAvx512Loops().
void WriteCentredStripsAvx512(const BytePlaneTable& toned, int r_shift, int g_shift, int b_shift,
                              const Texel32* const* upper, const Texel32* const* lower, int strips, int n,
                              const StripTargets& to);

}  // namespace qv::media
