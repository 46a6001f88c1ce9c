// The live setters and the timings read-back of the conversion.
#include <spdlog/spdlog.h>

#include <cmath>

#include "conversion_settings.h"
#include "tav_conv.h"

namespace qv::media {

ConversionSettings& Settings() {
  // A plain static, freed when the runtime library is unloaded.
  static ConversionSettings settings;
  return settings;
}

}  // namespace qv::media

using qv::media::Settings;

extern "C" void tav_conv_set_fovea(float k, float fovea_aux) {
  auto& s = Settings();
  // A k outside (0.001, 8) switches foveation off; for example, k = 10 stores k = 0 and aux = 0.
  const bool accepted = k > 0.001f && k < 8.0f;
  const float new_k = accepted ? k : 0.0f;
  const float new_aux = accepted ? fovea_aux : 0.0f;
  // Logs only when a stored value changes, so repeating the same call is silent.
  if (new_k != s.k.load() || new_aux != s.fovea_aux.load()) {
    const char* state = new_k > 0.0f ? "ON" : "OFF";
    // A plain 0 is a request to switch off, not a rejection.
    const char* suffix = !accepted && k != 0.0f ? "  [REJECTED the requested value — the ends now disagree]" : "";
    kest_conv_diag("kest-D18-live", "foveated encode %s (D83 angular, k=%.3f) — applied live%s", state,
                   static_cast<double>(new_k), suffix);
    spdlog::info("[ServerBuild] kest-D18-live: foveated encode {} (D83 angular, k={:.3f}) — applied live{}", state,
                 new_k, suffix);
  }
  // aux and k are stored one after the other, and readers load each separately.
  s.fovea_aux.store(new_aux);
  s.k.store(new_k);
}

extern "C" void tav_conv_set_brightness(float gain) {
  auto& s = Settings();
  // A gain outside (0.25, 4) resets to 1; for example, 5 becomes 1.
  const bool accepted = gain > 0.25f && gain < 4.0f;
  const float new_gain = accepted ? gain : 1.0f;
  if (new_gain != s.gain.load()) {
    // A non-positive request also resets to 1, but its log line has no range note.
    const char* suffix = !accepted && gain > 0.0f ? "  [requested value out of 0.25..4 range, reset to 1]" : "";
    kest_conv_diag("kest-D93-brightness", "encode gain %.2f — applied live%s", static_cast<double>(new_gain), suffix);
  }
  s.gain.store(new_gain);
}

extern "C" void tav_conv_set_fovea_axes(float left_left, float left_right, float right_left, float right_right,
                                        float left_top, float left_bottom, float right_top, float right_bottom) {
  auto& s = Settings();
  // Indices 0 and 1 are the left eye's pair and 2 and 3 the right eye's, the order ConvertRect
  // binds.
  const float h[4] = {left_left, left_right, right_left, right_right};
  const float v[4] = {left_top, left_bottom, right_top, right_bottom};
  for (int i = 0; i < 4; ++i) {
    s.tan_h[i].store(h[i]);
    s.tan_v[i].store(v[i]);
  }
  // Every call stores the tangents; only the first call logs them.
  if (s.tangents_logged.exchange(true)) return;
  // Converts radians to degrees for the log line.
  constexpr double kDegrees = 57.29578;
  spdlog::info(
      "[ServerBuild] kest-D83-tandiag: encode tangents H_L=({:.4f},{:.4f}) H_R=({:.4f},{:.4f}) V_L=({:.4f},{:.4f}) "
      "V_R=({:.4f},{:.4f}) → half-fov H_L=({:.1f}°,{:.1f}°) V_L=({:.1f}°,{:.1f}°) — the client must print the SAME "
      "numbers; vertical mismatch is the one the eyes cannot fuse",
      h[0], h[1], h[2], h[3], v[0], v[1], v[2], v[3], std::atan(double{h[0]}) * kDegrees,
      std::atan(double{h[1]}) * kDegrees, std::atan(double{v[0]}) * kDegrees, std::atan(double{v[1]}) * kDegrees);
  const float delta_top = left_top - right_top;
  const float delta_bottom = left_bottom - right_bottom;
  // Vertical tangents that differ by more than 0.0001 between the eyes get a second line, on the
  // first call only.
  if (std::fabs(delta_top) > 0.0001f || std::fabs(delta_bottom) > 0.0001f) {
    spdlog::info(
        "[ServerBuild] kest-D83d: vertical tangents DIFFER between eyes (ΔT={:.5f} ΔB={:.5f}) — the shared-vertical "
        "assumption was wrong, per-eye is required",
        delta_top, delta_bottom);
  }
}

extern "C" void tav_conv_last_timings(double* wall_ms, double* gpu_ms, double* queue_ms) {
  auto& s = Settings();
  // Each output pointer is optional, and null ones are skipped; the values come from the latest
  // ConvertRect that reached commit.
  if (wall_ms) *wall_ms = s.last_wall_ms.load();
  if (gpu_ms) *gpu_ms = s.last_gpu_ms.load();
  if (queue_ms) *queue_ms = s.last_queue_ms.load();
}
