/*
 * Maps motion names to the Motion enum and back, and evaluates the scripted head pose at time t.
 * Yaw and nod swing the orientation sinusoidally about the vertical axis or the x axis; circle
 * moves the position around a horizontal circle; still keeps the defaults. Velocities are the
 * analytic derivatives of the same functions, so they agree with the poses.
 */
#include "motion_script.h"

#include <cmath>

namespace headset_sim {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Quaternion in x, y, z, w order; the result has unit length only when the axis does. An angle of
// 0 gives the identity (0, 0, 0, 1).
glm::vec4 axis_angle(glm::vec3 axis, double angle) {
  const float s = static_cast<float>(std::sin(angle / 2));
  return {axis.x * s, axis.y * s, axis.z * s, static_cast<float>(std::cos(angle / 2))};
}

}  // namespace

std::optional<Motion> motion_from_name(const std::string& name) {
  if (name == "still") return Motion::Still;
  if (name == "yaw") return Motion::Yaw;
  if (name == "nod") return Motion::Nod;
  if (name == "circle") return Motion::Circle;
  return std::nullopt;
}

const char* motion_name(Motion motion) {
  switch (motion) {
    case Motion::Still: return "still";
    case Motion::Yaw: return "yaw";
    case Motion::Nod: return "nod";
    case Motion::Circle: return "circle";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

HeadSample MotionScript::at(double t) const {
  HeadSample s;
  // Angular frequency: a period of 4 s gives about 1.571 rad/s.
  const double w = 2 * kPi / period_s;
  const double amplitude = amplitude_deg * kPi / 180.0;
  switch (motion) {
    case Motion::Still:
      break;
    case Motion::Yaw:
    case Motion::Nod: {
      // angle(t) = A sin(w t); angular rate A w cos(w t) about the axis.
      const glm::vec3 axis = motion == Motion::Yaw ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
      s.orientation = axis_angle(axis, amplitude * std::sin(w * t));
      s.angular_velocity = axis * static_cast<float>(amplitude * w * std::cos(w * t));
      break;
    }
    case Motion::Circle: {
      // The amplitude is read as centimetres: 30 gives a radius of 0.3 m around the default head
      // position at 1.6 m height.
      const double r = amplitude_deg / 100.0;
      s.position += glm::vec3(float(r * std::cos(w * t)), 0.0f, float(r * std::sin(w * t)));
      s.linear_velocity = glm::vec3(float(-r * w * std::sin(w * t)), 0.0f, float(r * w * std::cos(w * t)));
      break;
    }
  }
  return s;
}

}  // namespace headset_sim
