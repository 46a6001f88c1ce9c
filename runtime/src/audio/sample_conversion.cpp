#include "audio/sample_conversion.h"

#include <algorithm>
#include <cmath>

namespace tavrel::audio {

float ConvertToInt16(const float* samples, size_t count, std::vector<int16_t>& out) {
  if (out.size() < count) out.resize(count);
  float peak = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    float value = samples[i];
    // A NaN would survive the clamp and make the integer conversion undefined.
    if (std::isnan(value)) value = 0.0f;
    value = std::clamp(value, -1.0f, 1.0f);
    peak = std::max(peak, std::fabs(value));
    out[i] = static_cast<int16_t>(value * 32767.0f);
  }
  return peak;
}

uint32_t FramesInBlock(size_t sample_count, uint16_t channels) {
  return static_cast<uint32_t>(sample_count / (channels == 0 ? 2u : channels));
}

}  // namespace tavrel::audio
