/*
 * Scales orientation quaternions to unit length, and refuses a tracking packet whose head or
 * tracked controller orientation is too far from unit length.
 */
#include "protocol/unit_orientation.h"

#include <cmath>

namespace tavsrv::protocol {
namespace {

constexpr uint8_t kControllerTracked = 0x2;

}  // namespace

bool normalise_quaternion(std::span<float, 4> q) {
  // In double, so that components near the float limits neither overflow
  // nor vanish when squared.
  double sum = 0.0;
  for (const float v : q) sum += double(v) * double(v);
  const double length = std::sqrt(sum);
  // The test is negated so that a NaN length, for which both comparisons are false, is refused
  // too; a length of 0.8 is scaled, while 0.4 is not.
  if (!(length >= kMinQuaternionLength && length <= kMaxQuaternionLength)) return false;
  for (float& v : q) v = float(double(v) / length);
  return true;
}

std::optional<std::string> normalise_orientations(TrackingPacket& packet) {
  if (!normalise_quaternion(packet.head_orientation)) return "head orientation not unit length";
  for (ControllerRecord& c : packet.controllers) {
    if (normalise_quaternion(c.orientation)) continue;
    // 0x2 is flag bit 1, the tracked bit.
    if (c.flags & kControllerTracked) return "controller orientation not unit length";
    c.orientation[0] = c.orientation[1] = c.orientation[2] = 0.0f;
    c.orientation[3] = 1.0f;
  }
  return std::nullopt;
}

}  // namespace tavsrv::protocol
