/*
 * Picks the single view configuration and sizes each eye image: mono comes from a tunable read
 * once, giving one view, and stereo gives two. The render scale multiplies the native size, which
 * is then rounded down to a multiple of 16.
 */
#include "instance/view_configuration.h"

#include <algorithm>
#include <cstdlib>

#include "quorvane/tunables.h"

namespace tavrel {

bool KestMonoView() {
  static const bool mono = [] {
    const char* value = qv::tunables::Text("KEST_MONO_VIEW");
    return value != nullptr && value[0] == '1';
  }();
  return mono;
}

float ParseRenderScale(const char* text) {
  float scale = 1.0f;
  if (text != nullptr) {
    double parsed = std::atof(text);
    if (parsed > 0) scale = static_cast<float>(parsed);
  }
  return std::clamp(scale, 0.4f, 1.0f);
}

uint32_t ScaledEyeSize(float scale, uint32_t native) {
  auto size = static_cast<uint32_t>(scale * static_cast<float>(native));
  // For example, scale 0.75 with native 1832 gives 1374, and 1374 / 16 * 16 gives 1360.
  return size / 16 * 16;
}

XrViewConfigurationType CurrentViewConfigurationType(bool mono) {
  return mono ? XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO : XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
}

uint32_t ViewCount(bool mono) { return mono ? 1 : 2; }

}  // namespace tavrel
