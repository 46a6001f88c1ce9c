// Sub-pixel offsets applied to the projection, one step per tracking sample.
#pragma once

#include <cstdint>

namespace tavrel {

enum class JitterPattern { Quad, Pair, Halton };

struct JitterSettings {
  float strength = 1.0f;  // pixels; <= 0 turns jitter off
  JitterPattern pattern = JitterPattern::Quad;
};

// KEST_JITTER_PX and KEST_JITTER_SEQ, read once.
JitterSettings ProcessJitterSettings();
JitterSettings ParseJitterSettings(const char* strength_text, const char* pattern_text);

struct JitterOffset {
  float x = 0.0f;
  float y = 0.0f;
};

// The offset after the counter advanced to `counter` (previous value counter-1).
JitterOffset JitterForCounter(const JitterSettings& settings, uint16_t counter);

// Radical inverse of n in the given base (Halton sequence).
float RadicalInverse(uint32_t n, uint32_t base);

}  // namespace tavrel
