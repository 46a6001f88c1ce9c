/*
 * Builds the controller and hand tuning from named variables, using a lookup that returns each
 * value as text or null when it is unset. A profile name first picks a preset, and single
 * variables then override its fields when they parse and fall in range. The process-wide copy is
 * built once, on first use, from the tunables and is logged.
 */
#include "input/input_tuning.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "config/diag_log.h"
#include "quorvane/tunables.h"

namespace tavrel {
namespace {

// Parses the leading decimal number and ignores any trailing text, so "12ms" gives 12. Null, empty
// or digitless text gives nothing.
std::optional<double> Number(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text) return std::nullopt;
  return value;
}

std::optional<long> Integer(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text) return std::nullopt;
  return value;
}

}  // namespace

ControllerTuning ControllerTuningFrom(const char* (*lookup)(const char*)) {
  ControllerTuning tuning;
  // The lookup is called twice when the variable is set. An unset profile becomes empty and keeps
  // the struct's defaults.
  std::string profile = lookup("KEST_CTRL_PROFILE") ? lookup("KEST_CTRL_PROFILE") : "";
  std::transform(profile.begin(), profile.end(), profile.begin(), [](unsigned char c) { return std::tolower(c); });
  // The match ignores case. Any other value, including "balanced" or an unknown name, leaves the
  // defaults in place.
  if (profile == "smooth") {
    tuning = {"smooth", 70.0, 0.15, false};
  } else if (profile == "responsive") {
    tuning = {"responsive", 130.0, 0.45, true};
  }
  // An unparsable or out-of-range value is ignored, so 500 keeps the preset's downstream time.
  if (auto ms = Number(lookup("KEST_CTRL_DOWNSTREAM_MS")); ms && *ms >= 0.0 && *ms <= 400.0) {
    tuning.downstream_ms = *ms;
  }
  if (auto factor = Number(lookup("KEST_CTRL_SMOOTHING")); factor && *factor >= 0.0 && *factor <= 1.0) {
    tuning.min_smoothing = *factor;
  }
  // Any nonzero integer turns rotation prediction on and "0" turns it off. Because of prefix
  // parsing, "1abc" counts as 1.
  if (auto rotation = Integer(lookup("KEST_CTRL_PREDICT_ROT"))) tuning.predict_rotation = *rotation != 0;
  // A set but invalid value such as "500" or "fast" falls back to 120 ms instead of leaving the
  // horizon unset. Only an unset or empty variable leaves it empty.
  if (const char* text = lookup("KEST_CTRL_PREDICT_MS"); text != nullptr && *text != '\0') {
    auto ms = Number(text);
    tuning.fixed_horizon_ms = (ms && *ms >= 0.0 && *ms <= 400.0) ? *ms : 120.0;
  }
  if (auto hold = Number(lookup("KEST_HAND_HOLD_SEC")); hold && std::isfinite(*hold)) {
    // Negative values clamp to zero, so -1 becomes 0 seconds.
    tuning.hand_hold_seconds = std::max(0.0, *hold);
  }
  if (auto pitch = Number(lookup("KEST_AIM_PITCH_DEG")); pitch && std::isfinite(*pitch)) {
    tuning.aim_pitch_degrees = static_cast<float>(*pitch);
  }
  // Presence alone turns the log on: any value counts, even an empty one.
  tuning.hand_calibration_log = lookup("KEST_HAND_CALIB") != nullptr;
  return tuning;
}

const ControllerTuning& ProcessControllerTuning() {
  // This function-local static is built and logged once, thread-safely, on the first call.
  // Tunables changed later are not seen.
  static const ControllerTuning tuning = [] {
    ControllerTuning t = ControllerTuningFrom([](const char* name) -> const char* { return qv::tunables::Text(name); });
    kest::DiagLog("kest-ST2n-ap", fmt::format("controller profile={} downstream={:.0f}ms smoothing={:.2f} rot={}",
                                              t.profile, t.downstream_ms, t.min_smoothing,
                                              t.predict_rotation ? "on" : "off"));
    return t;
  }();
  return tuning;
}

}  // namespace tavrel
