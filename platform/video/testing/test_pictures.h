// Test helper: synthetic 10-bit pictures and comparisons with decoded ones.
#pragma once

#include <cstdint>

#include "hevc_decoder.h"
#include "qv/video/pixel_buffer.h"

namespace qv::video::testing {

// Smooth gradients and low-frequency waves that move with `frame`; codes in
// the video range 64..940 (luma) and 64..960 (chroma).
void FillSmoothPattern(PixelBuffer* buffer, int frame);

// The smooth pattern with random grain of +-amplitude codes on every
// sample: detail whose cost depends on the quantiser, for rate tests.
void FillGrainyPattern(PixelBuffer* buffer, int frame, int amplitude, std::uint32_t seed);

// Uniform random codes: the worst case for the encoder.
void FillNoise(PixelBuffer* buffer, std::uint32_t seed);

// Fills every sample of both planes with one code.
void FillFlat(PixelBuffer* buffer, std::uint16_t luma_code, std::uint16_t cb_code, std::uint16_t cr_code);

// Peak signal-to-noise ratio in dB (peak 1023) of the decoded picture
// against the buffer's codes, over luma or over both chroma channels.
// Infinite when identical; 0 when the sizes differ.
double LumaPsnr(const PixelBuffer& source, const DecodedPicture& decoded);
double ChromaPsnr(const PixelBuffer& source, const DecodedPicture& decoded);

}  // namespace qv::video::testing
