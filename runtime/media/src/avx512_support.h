// Whether the machine runs the conversion's hand-vectorised AVX-512 loops:
// 512-bit float and integer operations and byte permutes.
#pragma once

namespace qv::media {

#if defined(__x86_64__)
#define QV_MEDIA_AVX512 1
// The instruction sets the hand-vectorised loops are compiled for.
#define QV_MEDIA_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi,fma")))
#else
#define QV_MEDIA_AVX512 0
#endif

// True when the processor has AVX-512 F, BW, DQ and VBMI (checked once).
bool HasAvx512Loops();

}  // namespace qv::media
