// What xrLocateViews handed out for a frame: the pose and fields of view the
// frame is declared to be rendered with when it is streamed.
#pragma once

#include <openxr_compat.h>

#include <array>
#include <cstdint>

namespace tavrel {

struct LocatedViewRecord {
  uint64_t frame_id = 0;
  uint64_t tracking_sequence = 0;
  int64_t tracking_timestamp = 0;
  int64_t locate_time = 0;  // steady ns
  XrTime display_time = 0;
  std::array<uint8_t, 8> reserved{};
  std::array<float, 3> position{};
  std::array<float, 4> orientation{0, 0, 0, 1};  // x, y, z, w
  // -tan(left), tan(right), tan(up), -tan(down)
  std::array<float, 4> left_tangents{};
  std::array<float, 4> right_tangents{};
  float jitter_x = 0;
  float jitter_y = 0;
  uint8_t valid = 0;
};

std::array<float, 4> TangentsOf(const XrFovf& fov);

}  // namespace tavrel
