/*
 * Turns environment text into tracking tunables: prediction horizons, lazy camera time constants,
 * the pose interpolation switch and the neck model. The parsers take optional strings, so they
 * work without the environment. The _from_env wrappers reread the environment on every call, while
 * pose_interp_enabled and neck_model_settings cache their result in function statics and log it
 * once.
 */
#include "tracking/tracking_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "diag/console.h"
#include "diag/diag_log.h"
#include "util/env.h"

namespace tavsrv::tracking {
namespace {

// Missing, unparsable or NaN text yields the fallback; other values are clamped to [0, high], so
// "-3" gives 0 and "0.9" with high 0.5 gives 0.5.
float clamped_float(const std::optional<std::string>& text, float fallback, float high) {
  if (!text) return fallback;
  const auto v = util::parse_float(*text);
  if (!v || std::isnan(*v)) return fallback;
  return std::clamp(*v, 0.0f, high);
}

}  // namespace

int horizon_ms(const std::optional<std::string>& text, int fallback) {
  if (!text) return fallback;
  const auto v = util::parse_int_strict(*text);
  if (!v) return fallback;
  // Clamping happens in 64 bits before narrowing, so "5000" gives 200 and "-1" gives 0.
  return static_cast<int>(std::clamp<int64_t>(*v, 0, 200));
}

float lazy_tau_ms(const std::optional<std::string>& text) { return clamped_float(text, 0.0f, 200.0f); }

// Unset or any text but exactly "0" leaves interpolation on, so "false" still means on.
bool pose_interp_on(const std::optional<std::string>& text) { return !(text && *text == "0"); }

NeckModel neck_model(const std::optional<std::string>& on, const std::optional<std::string>& up,
                     const std::optional<std::string>& forward) {
  NeckModel m;
  // Only exactly "1" enables the neck model.
  m.enabled = on && *on == "1";
  m.up_m = clamped_float(up, 0.075f, 0.5f);
  m.forward_m = clamped_float(forward, 0.08f, 0.5f);
  return m;
}

// Rotation defaults to 70 ms and position to 0 when the variable is unset or not a strict integer.
int rotation_horizon_ms_from_env() { return horizon_ms(util::env_text("KEST_PREDICT_MS"), 70); }
int position_horizon_ms_from_env() { return horizon_ms(util::env_text("KEST_PREDICT_POS_MS"), 0); }

LazyTaus lazy_taus_from_env() {
  return {lazy_tau_ms(util::env_text("KEST_LAZY_TAU_ROT_MS")), lazy_tau_ms(util::env_text("KEST_LAZY_TAU_POS_MS"))};
}

bool pose_interp_enabled() {
  // Computed once per process; later environment changes are not seen.
  static const bool on = [] {
    const bool value = pose_interp_on(util::env_text("KEST_POSE_INTERP"));
    diag::say(fmt::format("[ServerBuild] kest-D3-poseinterp: time-interpolated pose sampling {} (KEST_POSE_INTERP)",
                          value ? "ON (target = now-7ms, ring nlerp)" : "OFF (latest-wins)"));
    return value;
  }();
  return on;
}

const NeckModel& neck_model_settings() {
  static const NeckModel model = [] {
    const NeckModel m = neck_model(util::env_text("KEST_NECK_MODEL"), util::env_text("KEST_NECK_UP_M"),
                                   util::env_text("KEST_NECK_FWD_M"));
    diag::diag_log(fmt::format(
        "[ServerBuild] kest-D45-neckmodel: {} (eye {:.3f}m up, {:.3f}m forward of the pivot) — positional prediction "
        "advances the PIVOT with orbital velocity removed",
        m.enabled ? "ON" : "off (raw tangent extrapolation)", m.up_m, m.forward_m));
    return m;
  }();
  return model;
}

}  // namespace tavsrv::tracking
