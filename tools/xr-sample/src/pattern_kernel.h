// The compute kernel that draws the moving pattern and the frame code.
#pragma once

#include <cstdint>

namespace xr_sample {

inline constexpr const char* kPatternKernelName = "xr_sample_pattern";

struct PatternParameters {
  uint32_t frame_index = 0;
  uint32_t eye = 0;
  uint32_t depth = 0;  // 1: fill the depth texture instead
  float depth_value = 0.5f;
};

// Registers the kernel with the GPU stand-in (idempotent).
void RegisterPatternKernel();

}  // namespace xr_sample
