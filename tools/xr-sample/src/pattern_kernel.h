// The compute kernel that draws the moving pattern and the frame code.
#pragma once

#include <cstdint>

namespace xr_sample {

inline constexpr const char* kPatternKernelName = "xr_sample_pattern";

struct PatternParameters {
  uint32_t frame_index = 0;
  uint32_t eye = 0;
  uint32_t depth = 0;  // 1: fill the depth texture with DepthPatternAt instead
};

// The depth drawn at (x, y): a known layout a receiver can check after
// pooling. The top half is 0.25 on the left and 0.75 on the right, the
// bottom half 0.5.
float DepthPatternAt(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// Registers the kernel with the GPU stand-in (idempotent).
void RegisterPatternKernel();

}  // namespace xr_sample
