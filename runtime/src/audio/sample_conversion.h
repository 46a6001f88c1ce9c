// Float samples to the 16-bit integers that travel to the headset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrel::audio {

// Converts count interleaved samples into out, which grows to at least
// count values and never shrinks. Each sample is clamped to [-1, 1],
// multiplied by 32767 and truncated toward zero; a NaN becomes 0. Returns the
// largest absolute clamped value of the block.
float ConvertToInt16(const float* samples, size_t count, std::vector<int16_t>& out);

// Frames in a block of sample_count values: channels 0 counts as stereo.
uint32_t FramesInBlock(size_t sample_count, uint16_t channels);

}  // namespace tavrel::audio
