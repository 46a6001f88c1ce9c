/*
 * Builds the pacing tunables from a name lookup. Values that are out of range or unparsable fall
 * back to defaults or limits.
 */
#include "frame/pacing_settings.h"

#include <algorithm>

#include "config/env_reading.h"
#include "quorvane/tunables.h"

namespace tavrel {

PacingSettings ParsePacingSettings(const EnvLookup& lookup) {
  PacingSettings settings;
  // A flag is turned off only by a value starting with '0'; an unset or empty value keeps it on.
  auto starts_with_zero = [&](const char* name) {
    std::optional<std::string> text = lookup(name);
    return text && !text->empty() && (*text)[0] == '0';
  };
  auto integer = [&](const char* name) -> std::optional<int64_t> {
    std::optional<std::string> text = lookup(name);
    return text ? ParseInteger(*text) : std::nullopt;
  };
  settings.adaptive = !starts_with_zero("KEST_ADAPTIVE_PACE");
  settings.quantize = !starts_with_zero("KEST_PACE_QUANTIZE");
  settings.encoder_pace = !starts_with_zero("KEST_ENCODER_PACE");
  std::optional<int64_t> panel = integer("KEST_PANEL_HZ");
  // An unset, unparsable or out-of-range value such as 300 gives 90.
  settings.panel_hz = (panel && *panel >= 30 && *panel <= 240) ? *panel : 90;
  if (lookup("KEST_PACE_FORCE_MULT")) {
    std::optional<int64_t> forced = integer("KEST_PACE_FORCE_MULT");
    // If the variable is set but invalid, this yields 0, which means adaptive. If it is unset, the
    // default of 1 stays.
    settings.force_multiple = (forced && *forced >= 1 && *forced <= 8) ? *forced : 0;
  }
  if (std::optional<int64_t> limit = integer("KEST_MAX_INFLIGHT")) {
    // Out-of-range values are clamped rather than rejected: 12 becomes 8 and -3 becomes 0.
    settings.max_inflight = std::clamp<int64_t>(*limit, 0, 8);
  }
  return settings;
}

const PacingSettings& ProcessPacingSettings() {
  // The settings are parsed once, on the first call, from qv::tunables::Copy.
  static const PacingSettings settings = ParsePacingSettings(qv::tunables::Copy);
  return settings;
}

}  // namespace tavrel
