// The panel xr-sample shows as a quad or cylinder layer: a known pattern
// and where it hangs, head-locked in the VIEW space. End-to-end tests read
// the same definitions to know what must arrive where.
#pragma once

#include <cmath>
#include <cstdint>

namespace xr_sample {

inline constexpr uint32_t kPanelWidth = 512;
inline constexpr uint32_t kPanelHeight = 256;
// Texels of the half-transparent edge.
inline constexpr uint32_t kPanelBand = 32;
inline constexpr float kPanelDistance = 1.5f;   // metres in front of the head
inline constexpr float kPanelTiltDegrees = 20.0f;  // top leaning away, about +X
inline constexpr float kPanelMetresWide = 0.8f;
inline constexpr float kPanelMetresHigh = 0.4f;
// Shown together, the quad moves up and the cylinder down by this much.
inline constexpr float kPanelStackOffset = 0.3f;

struct PanelTexel {
  uint8_t r, g, b, a;
};

inline constexpr PanelTexel kPanelEdge = {255, 0, 255, 128};
// Top left, top right, bottom left, bottom right.
inline constexpr PanelTexel kPanelQuadrants[4] = {{255, 255, 0, 255}, {0, 255, 255, 255}, {255, 255, 255, 255},
                                                  {0, 0, 0, 255}};

inline PanelTexel PanelTexelAt(uint32_t x, uint32_t y) {
  if (x < kPanelBand || y < kPanelBand || x >= kPanelWidth - kPanelBand || y >= kPanelHeight - kPanelBand) {
    return kPanelEdge;
  }
  return kPanelQuadrants[(y >= kPanelHeight / 2 ? 2 : 0) + (x >= kPanelWidth / 2 ? 1 : 0)];
}

// The tilt as a quaternion (x, y, z, w).
inline void PanelTilt(float q[4]) {
  const float half = -kPanelTiltDegrees * 3.14159265f / 360.0f;
  q[0] = std::sin(half), q[1] = 0, q[2] = 0, q[3] = std::cos(half);
}

}  // namespace xr_sample
