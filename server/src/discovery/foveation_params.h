// Foveation values announced to the headset, read from the environment per request.
#pragma once

namespace tavsrv::discovery {

struct FoveationParams {
  bool enabled = false;
  float center_size[2] = {0.4f, 0.4f};
  float shift[2] = {0.4f, 0.1f};
  float edge_ratio[2] = {4.0f, 5.0f};
  float fov_render_scale = 1.0f;
};

FoveationParams foveation_params_from_env();
// KEST_FOV_RENDER_SCALE as a float, taken as it is; 1.0 when unset or unparsable.
float fov_render_scale_from_env();

}  // namespace tavsrv::discovery
