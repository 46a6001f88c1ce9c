// The single view configuration and its recommended image size.
#pragma once

#include <openxr_compat.h>

#include <cstdint>

namespace tavrel {

// KEST_MONO_VIEW starts with "1"; read once per process.
bool KestMonoView();

// KEST_RENDER_SCALE: atof, not > 0 or unset gives 1.0, then clamped to
// [0.4, 1.0].
float ParseRenderScale(const char* text);
// truncate(scale x native) rounded down to a multiple of 16.
uint32_t ScaledEyeSize(float scale, uint32_t native);

XrViewConfigurationType CurrentViewConfigurationType(bool mono);
uint32_t ViewCount(bool mono);

}  // namespace tavrel
