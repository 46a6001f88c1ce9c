// The tunables of frame pacing, read once per process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrel {

struct PacingSettings {
  bool adaptive = true;     // KEST_ADAPTIVE_PACE
  bool quantize = true;     // KEST_PACE_QUANTIZE
  int64_t panel_hz = 90;    // KEST_PANEL_HZ, 30..240
  int64_t force_multiple = 1;  // KEST_PACE_FORCE_MULT: 1..8 pins, 0 = adaptive
  int64_t max_inflight = 0;    // KEST_MAX_INFLIGHT, 0..8 (0 = off)
  bool encoder_pace = true;    // KEST_ENCODER_PACE: pace to the encoder while it falls behind

  int64_t PanelPeriodNs() const { return 1'000'000'000 / panel_hz; }
  bool operator==(const PacingSettings&) const = default;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
PacingSettings ParsePacingSettings(const EnvLookup& lookup);
const PacingSettings& ProcessPacingSettings();

}  // namespace tavrel
