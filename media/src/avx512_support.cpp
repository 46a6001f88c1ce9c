/*
 * Decides whether the AVX-512 loops run by combining a processor check, made once, with a switch
 * that tests can flip.
 */
#include "avx512_support.h"

#include <atomic>

namespace qv::media {

namespace {

bool ProcessorHasAvx512() {
#if QV_MEDIA_AVX512
  // Evaluated once on the first call; later calls reuse the cached value.
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
                          __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
  return has;
#else
  return false;
#endif
}

std::atomic<bool> avx512_switched_off{false};

}  // namespace

bool HasAvx512Loops() { return ProcessorHasAvx512() && !avx512_switched_off.load(std::memory_order_relaxed); }

void UseAvx512Loops(bool use) { avx512_switched_off.store(!use); }

// Unlike HasAvx512Loops, this ignores the processor and reports only the switch.
bool Avx512LoopsAllowed() { return !avx512_switched_off.load(std::memory_order_relaxed); }

}  // namespace qv::media
