// Gain and gamma over runs of filtered colours (the per-pixel pow of the
// foveated path).
#pragma once

#include "conversion_math.h"

namespace qv::media {

// c = tone.Apply(c) for the n values of each channel. The arrays need room
// for n rounded up to 16 (the values past n are changed too).
void ToneRun(const ToneStep tone, int n, float* r, float* g, float* b);

}  // namespace qv::media
