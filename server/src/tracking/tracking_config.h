// Tracking tunables from the environment.
#pragma once

#include <optional>
#include <string>

namespace tavsrv::tracking {

struct LazyTaus {
  float rot_ms = 0.0f;
  float pos_ms = 0.0f;
};

struct NeckModel {
  bool enabled = false;
  float up_m = 0.075f;
  float forward_m = 0.08f;
};

// Integer ms, clamped to 0..200; unparsable means the default.
int horizon_ms(const std::optional<std::string>& text, int fallback);
// Float ms clamped to 0..200; unparsable means 0.
float lazy_tau_ms(const std::optional<std::string>& text);
// Exactly "0" turns interpolation off.
bool pose_interp_on(const std::optional<std::string>& text);
NeckModel neck_model(const std::optional<std::string>& on, const std::optional<std::string>& up,
                     const std::optional<std::string>& forward);

// KEST_PREDICT_MS (70) and KEST_PREDICT_POS_MS (0), read on every call.
int rotation_horizon_ms_from_env();
int position_horizon_ms_from_env();
LazyTaus lazy_taus_from_env();
// Read once per process; the first call prints the switch's line.
bool pose_interp_enabled();
const NeckModel& neck_model_settings();

}  // namespace tavsrv::tracking
