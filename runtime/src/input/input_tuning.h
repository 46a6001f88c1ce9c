// The controller and hand tunables, each read from the environment once per
// process.
#pragma once

#include <optional>
#include <string>

namespace tavrel {

struct ControllerTuning {
  std::string profile = "balanced";  // smooth, balanced or responsive
  double downstream_ms = 100.0;
  double min_smoothing = 0.25;
  bool predict_rotation = true;
  // KEST_CTRL_PREDICT_MS: a fixed prediction horizon.
  std::optional<double> fixed_horizon_ms;
  double hand_hold_seconds = 0.35;
  float aim_pitch_degrees = -45.0f;
  bool hand_calibration_log = false;
};

// Built from the given variables (a lookup returning null for unset ones).
ControllerTuning ControllerTuningFrom(const char* (*lookup)(const char*));
// The process's tuning (the environment at first use).
const ControllerTuning& ProcessControllerTuning();

}  // namespace tavrel
