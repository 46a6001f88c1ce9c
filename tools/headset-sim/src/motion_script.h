// Scripted head motion for the tracking stream.
#pragma once

#include <optional>
#include <string>

#include <glm/glm.hpp>

namespace headset_sim {

enum class Motion { Still, Yaw, Nod, Circle };

std::optional<Motion> motion_from_name(const std::string& name);
const char* motion_name(Motion motion);

struct HeadSample {
  glm::vec3 position{0.0f, 1.6f, 0.0f};
  glm::vec4 orientation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
  glm::vec3 angular_velocity{0.0f};               // rad/s, world frame
  glm::vec3 linear_velocity{0.0f};                // m/s
};

struct MotionScript {
  Motion motion = Motion::Yaw;
  float amplitude_deg = 30.0f;  // yaw / nod swing; circle radius is amplitude_deg centimetres
  float period_s = 4.0f;

  HeadSample at(double t_s) const;
};

}  // namespace headset_sim
