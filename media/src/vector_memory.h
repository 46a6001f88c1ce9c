// Loads and stores of up to sixteen lanes for the AVX-512 loops. Masked
// memory operations are many times slower than plain ones on some machines
// (seen on virtualised AMD processors), so full vectors use plain loads and
// stores and tails go through a small buffer.
#pragma once

#include "avx512_support.h"

#if QV_MEDIA_AVX512
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qv::media {

QV_MEDIA_AVX512_TARGET inline __mmask16 FirstLanes(int n) {
  return static_cast<__mmask16>(n >= 16 ? 0xffffu : (n <= 0 ? 0u : (1u << n) - 1u));
}

// n 32-bit lanes from p (n <= 0: none); the other lanes are zero.
QV_MEDIA_AVX512_TARGET inline __m512i LoadInts(const void* p, int n) {
  if (n >= 16) return _mm512_loadu_si512(p);
  alignas(64) std::uint32_t lanes[16] = {};
  if (n > 0) std::memcpy(lanes, p, 4 * static_cast<std::size_t>(n));
  return _mm512_load_si512(lanes);
}

// The first n lanes of v to p.
QV_MEDIA_AVX512_TARGET inline void StoreInts(void* p, int n, __m512i v) {
  if (n >= 16) {
    _mm512_storeu_si512(p, v);
    return;
  }
  alignas(64) std::uint32_t lanes[16];
  _mm512_store_si512(lanes, v);
  if (n > 0) std::memcpy(p, lanes, 4 * static_cast<std::size_t>(n));
}

// The first n lanes of v to p; a whole aligned cache line with a streaming
// store (FinishStripWrites orders those), for output written once and read
// only later by another thread.
QV_MEDIA_AVX512_TARGET inline void StoreStreamed(void* p, int n, __m512i v) {
  if (n >= 16 && reinterpret_cast<std::uintptr_t>(p) % 64 == 0) {
    _mm512_stream_si512(static_cast<__m512i*>(p), v);
  } else {
    StoreInts(p, n, v);
  }
}

QV_MEDIA_AVX512_TARGET inline __m512 LoadFloats(const float* p, int n) {
  return _mm512_castsi512_ps(LoadInts(p, n));
}

QV_MEDIA_AVX512_TARGET inline void StoreFloats(float* p, int n, __m512 v) { StoreInts(p, n, _mm512_castps_si512(v)); }

// The low 16 bits of the first n lanes.
QV_MEDIA_AVX512_TARGET inline void StoreWords(std::uint16_t* p, int n, __m512i v) {
  const __m256i words = _mm512_cvtepi32_epi16(v);
  if (n >= 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), words);
    return;
  }
  alignas(32) std::uint16_t lanes[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), words);
  if (n > 0) std::memcpy(p, lanes, 2 * static_cast<std::size_t>(n));
}

}  // namespace qv::media

#endif
