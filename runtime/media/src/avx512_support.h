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

// True when the processor has AVX-512 F, BW, DQ and VBMI (checked once)
// and the loops are not switched off.
bool HasAvx512Loops();

// Switches the AVX-512 loops off (or back on where the processor has them),
// so that tests can run the portable loops on any machine. Not for use while
// a conversion runs.
void UseAvx512Loops(bool use);
// False while UseAvx512Loops(false) is in force.
bool Avx512LoopsAllowed();

}  // namespace qv::media
