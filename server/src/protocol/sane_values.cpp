/*
 * Checks every float of a tracking or hand packet, one field group after another, and returns the
 * message for the first group that holds a value that is not finite or is too large. The order of
 * the checks decides which message a packet with several bad values gets.
 */
#include "protocol/sane_values.h"

#include <cmath>
#include <limits>
#include <span>

namespace tavsrv::protocol {
namespace {

// An infinite bound leaves only the finiteness test, since no finite value exceeds it.
constexpr float kAny = std::numeric_limits<float>::infinity();

// "<field> not finite" or "<field> out of range" for the first bad value.
std::optional<std::string> check(const char* field, std::span<const float> values, float bound) {
  // Values are tested in order and the first bad one decides: a position of {5000, NaN, 0} gives
  // "out of range", while {NaN, 5000, 0} gives "not finite".
  for (const float v : values) {
    if (!std::isfinite(v)) return std::string(field) + " not finite";
    if (std::fabs(v) > bound) return std::string(field) + " out of range";
  }
  return std::nullopt;
}

std::optional<std::string> controller_fault(const ControllerRecord& c) {
  const std::span<const float> extra(c.extra);
  if (auto f = check("controller position", c.position, kMaxPositionMetres)) return f;
  if (auto f = check("controller orientation", c.orientation, kMaxQuaternionComponent)) return f;
  // The six extra floats are read as linear velocity in the first three and angular velocity in
  // the last three.
  if (auto f = check("controller linear velocity", extra.first(3), kMaxLinearSpeed)) return f;
  return check("controller angular velocity", extra.last(3), kMaxAngularSpeed);
}

}  // namespace

std::optional<std::string> tracking_packet_fault(const TrackingPacket& p) {
  if (auto f = check("head position", p.head_position, kMaxPositionMetres)) return f;
  if (auto f = check("head orientation", p.head_orientation, kMaxQuaternionComponent)) return f;
  // Any finite tangent gives a finite angle; only the eye's numbers must be numbers.
  if (auto f = check("field of view", p.left_fov, kAny)) return f;
  if (auto f = check("field of view", p.right_fov, kAny)) return f;
  if (auto f = check("ipd", std::span(&p.ipd_m, 1), kAny)) return f;
  if (auto f = check("head angular velocity", p.angular_velocity, kMaxAngularSpeed)) return f;
  if (auto f = check("head linear velocity", p.linear_velocity, kMaxLinearSpeed)) return f;
  for (const ControllerRecord& c : p.controllers)
    if (auto f = controller_fault(c)) return f;
  return std::nullopt;
}

std::optional<std::string> hand_packet_fault(const HandPacket& p) {
  for (const auto& joint : p.positions)
    if (auto f = check("joint position", joint, kMaxPositionMetres)) return f;
  return std::nullopt;
}

}  // namespace tavsrv::protocol
