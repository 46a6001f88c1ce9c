// Whether the machine runs the conversion's hand-vectorised AVX-512 loops:
// 512-bit float and integer operations and byte permutes.
#pragma once

// Loops the compiler vectorises itself get one copy per x86-64 level, chosen
// at load time (not under the sanitizers, whose instrumented load-time
// choosers run before the sanitizer is ready, nor clang, which lacks them). The
// files that use them keep fused multiply-adds off, so every copy computes
// the same bits.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__clang__)
#define QV_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#define QV_VECTOR_CLONES_WITH_V4 __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define QV_VECTOR_CLONES
#define QV_VECTOR_CLONES_WITH_V4
#endif

namespace qv::media {

#if defined(__x86_64__)
#define QV_MEDIA_AVX512 1
// The instruction sets the hand-vectorised loops are compiled for.
#define QV_MEDIA_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi,fma,bmi2")))
#else
#define QV_MEDIA_AVX512 0
#endif

// True when the processor has AVX-512 F, BW, DQ and VBMI, FMA and BMI2 (checked once)
// and the loops are not switched off.
bool HasAvx512Loops();

// Switches the AVX-512 loops off (or back on where the processor has them),
// so that tests can run the portable loops on any machine. Not for use while
// a conversion runs.
void UseAvx512Loops(bool use);
// False while UseAvx512Loops(false) is in force.
bool Avx512LoopsAllowed();

}  // namespace qv::media
