/*
 * Parses the jitter strength and pattern and turns a frame counter into a sub-pixel offset scaled
 * by the strength. The pattern is an alternating pair, a four-point quad, or a base-2/base-3
 * Halton sequence. The process-wide settings are read once, on first use.
 */
#include "input/projection_jitter.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "quorvane/tunables.h"

namespace tavrel {

JitterSettings ParseJitterSettings(const char* strength_text, const char* pattern_text) {
  JitterSettings settings;
  if (strength_text != nullptr) {
    char* end = nullptr;
    float value = std::strtof(strength_text, &end);
    if (end != strength_text) {
      // A non-finite value, or one above 2, resets to 1. Negative values are kept, and later yield
      // no jitter. Unparsable text keeps the default.
      settings.strength = (!std::isfinite(value) || value > 2.0f) ? 1.0f : value;
    }
  }
  if (pattern_text != nullptr) {
    std::string pattern(pattern_text);
    if (pattern == "quad") {
      settings.pattern = JitterPattern::Quad;
    } else if (pattern == "pair") {
      settings.pattern = JitterPattern::Pair;
    } else {
      // Any unrecognized pattern name selects Halton.
      settings.pattern = JitterPattern::Halton;
    }
  }
  return settings;
}

JitterSettings ProcessJitterSettings() {
  static const JitterSettings settings =
      ParseJitterSettings(qv::tunables::Text("KEST_JITTER_PX"), qv::tunables::Text("KEST_JITTER_SEQ"));
  return settings;
}

// Mirrors n's base-b digits after the point. For example, n=6 in base 2 is 110, which becomes
// binary 0.011, or 0.375.
float RadicalInverse(uint32_t n, uint32_t base) {
  float result = 0.0f;
  float fraction = 1.0f / static_cast<float>(base);
  while (n > 0) {
    result += static_cast<float>(n % base) * fraction;
    n /= base;
    fraction /= static_cast<float>(base);
  }
  return result;
}

JitterOffset JitterForCounter(const JitterSettings& settings, uint16_t counter) {
  const float s = settings.strength;
  if (s <= 0.0f) return {};
  switch (settings.pattern) {
    case JitterPattern::Pair: {
      // The sign comes from the parity of the previous counter. Counter 1 gives (s/4, -s/4) and
      // counter 2 gives (-s/4, s/4). Counter 0 wraps to 65535, which is odd, so x is negative.
      uint16_t previous = static_cast<uint16_t>(counter - 1);
      float x = (previous % 2 == 0) ? s / 4.0f : -s / 4.0f;
      return {x, -x};
    }
    case JitterPattern::Quad: {
      static constexpr float kQuad[4][2] = {{-0.375f, -0.125f}, {0.125f, -0.375f}, {0.375f, 0.125f}, {-0.125f, 0.375f}};
      const float* q = kQuad[counter % 4];
      return {s * q[0], s * q[1]};
    }
    case JitterPattern::Halton:
      break;
  }
  // Shifting by one means counter 0 uses n=1, giving (0, -s/6). The uint32 sum cannot overflow,
  // even at counter 65535.
  uint32_t n = static_cast<uint32_t>(counter) + 1;
  return {s * (RadicalInverse(n, 2) - 0.5f), s * (RadicalInverse(n, 3) - 0.5f)};
}

}  // namespace tavrel
