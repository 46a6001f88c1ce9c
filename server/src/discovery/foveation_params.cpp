/*
 * Reads the foveation values and the render scale from environment variables on each call. Unset
 * variables keep the struct's defaults, and the C entry point exposes the render scale without
 * letting exceptions out.
 */
#include "discovery/foveation_params.h"

#include <optional>

#include "tav/tav_server.h"
#include "util/env.h"

namespace tavsrv::discovery {
namespace {

std::optional<float> env_float(const char* name) {
  const auto text = util::env_text(name);
  // An unset variable yields no value; set text is trimmed before parsing.
  if (!text) return std::nullopt;
  return util::parse_float(util::trim(*text));
}

void set_both(float (&pair)[2], const char* name) {
  // One variable sets both elements, so an unset one keeps differing defaults such as shift (0.4,
  // 0.1).
  if (auto v = env_float(name)) pair[0] = pair[1] = *v;
}

}  // namespace

float fov_render_scale_from_env() { return env_float("KEST_FOV_RENDER_SCALE").value_or(1.0f); }

FoveationParams foveation_params_from_env() {
  FoveationParams p;
  const auto enabled = env_float("KEST_FOVEATION");
  // Only a value parsing above zero enables foveation; 0, a negative value or text that does not
  // parse leaves it off.
  p.enabled = enabled && *enabled > 0.0f;
  set_both(p.center_size, "KEST_FOVEATION_CENTER_SIZE");
  set_both(p.shift, "KEST_FOVEATION_SHIFT");
  set_both(p.edge_ratio, "KEST_FOVEATION_EDGE_RATIO");
  p.fov_render_scale = fov_render_scale_from_env();
  return p;
}

}  // namespace tavsrv::discovery

extern "C" float tav_fov_render_scale(void) {
  try {
    // Any exception is swallowed here so none crosses the C boundary; the caller then gets the
    // default scale 1.0.
    return tavsrv::discovery::fov_render_scale_from_env();
  } catch (...) {
    return 1.0f;
  }
}
