// The live stream settings read from config.json and the environment.
#pragma once

#include <cstdint>
#include <string>

namespace tavsrv::settings {

struct Settings {
  float fovea_k = 0.0f;
  float fovea_aux = 0.0f;
  float plane_m = 2.5f;
  float brightness = 1.0f;
  uint32_t input_mode = 0;  // 0 controllers, 1 hands, 2 Surreal Touch
  bool dequeue_fifo = false;
  bool pos_timewarp = false;

  bool operator==(const Settings&) const = default;  // floats compared exactly
};

// "controllers", "hands", "surreal", else "?".
const char* input_mode_name(uint32_t mode);

}  // namespace tavsrv::settings
