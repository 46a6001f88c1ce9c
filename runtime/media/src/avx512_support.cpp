/*
 * Reports, from processor feature flags read once, whether the AVX-512 loops can run; builds
 * without them always answer false.
 */
#include "avx512_support.h"

namespace qv::media {

bool HasAvx512Loops() {
#if QV_MEDIA_AVX512
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
                          __builtin_cpu_supports("fma");
  return has;
#else
  return false;
#endif
}

}  // namespace qv::media
