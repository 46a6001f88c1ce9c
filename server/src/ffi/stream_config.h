// The stream's configuration: the start arguments, overridden from the
// environment and rounded to what the encoder codes well.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ffi/refresh_mode.h"

namespace tavsrv::ffi {

struct StreamConfig {
  uint32_t width_per_eye = 16;
  uint32_t height = 16;
  uint32_t full_width = 32;  // both eyes side by side
  uint32_t fps = 60;
  int32_t bitrate_bps = 30'000'000;
  uint32_t gop = 30;
  // Forced keyframes: at most one per this interval.
  std::chrono::milliseconds idr_min_interval{100};
  RefreshMode refresh = RefreshMode::kIntra;
};

inline constexpr int64_t kDefaultBitrateMbps = 30;
inline constexpr uint32_t kDefaultGop = 30;
inline constexpr uint32_t kDefaultFps = 60;
inline constexpr int64_t kMaxIdrMinIntervalMs = 10'000;

// Looks a variable up; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// Down to a multiple of 16, at least 16.
uint32_t round_to_16(int64_t value);
StreamConfig stream_config_from(uint32_t width, uint32_t height, uint32_t fps, const EnvLookup& env);
StreamConfig stream_config_from_environment(uint32_t width, uint32_t height, uint32_t fps);

// Sets KEST_POOL_MAX and KEST_MAX_FRAME_DELAY to the stream's defaults where unset.
void apply_encoder_env_defaults();

}  // namespace tavsrv::ffi
