// The values of the runtime's TOML file.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// When the file is absent or cannot be opened, ReloadIfChangedLocked stores these defaults
// unchanged.
struct ConfigValues {
  bool runtime_enabled = true;
  uint32_t bitrate_mbps = 50;
  uint32_t fov_degrees = 100;
  float resolution_scale = 0.75f;
  uint32_t keyframe_interval_sec = 2;
  std::string encoder_preset = "balanced";
  std::string transport = "auto";
  bool file_logging = true;
  bool quest_logcat = false;

  // The defaulted comparison compares every field in order, strings included.
  bool operator==(const ConfigValues&) const = default;
};

}  // namespace tavrel
