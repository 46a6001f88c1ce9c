#include "qv/gpu/sampler.h"

#include <algorithm>
#include <cmath>

namespace qv::gpu {

BilinearTapInfo BilinearTap(float coordinate, std::uint32_t size) {
  BilinearTapInfo tap;
  if (size == 0) return tap;
  const float last = static_cast<float>(size - 1);
  // Far outside the texture every tap clamps to the same edge texel.
  float s = std::isfinite(coordinate) ? coordinate - 0.5f : 0.0f;
  s = std::clamp(s, -2.0f, last + 2.0f);
  // s * 256 is exact (power-of-two scale), so this rounds s to 1/256 of a texel.
  const auto fixed = static_cast<std::int64_t>(std::floor(s * 256.0f + 0.5f));
  const std::int64_t whole = fixed >> 8;
  const auto fraction = static_cast<std::int32_t>(fixed & 255);
  const auto clamp_index = [size](std::int64_t i) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(size) - 1));
  };
  tap.i0 = clamp_index(whole);
  tap.i1 = clamp_index(whole + 1);
  tap.w = static_cast<float>(fraction) / 256.0f;
  return tap;
}

}  // namespace qv::gpu
