/*
 * Builds the stream configuration from the start arguments, lets the environment override each
 * value within a range, and rounds dimensions to multiples of 16. The lookup is passed in, so
 * callers can supply their own environment. Two encoder tunables are also filled in where unset.
 */
#include "ffi/stream_config.h"

#include "quorvane/tunables.h"
#include "util/env.h"

namespace tavsrv::ffi {
namespace {

std::optional<int64_t> integer(const EnvLookup& env, const char* name) {
  const auto text = env(name);
  if (!text) return std::nullopt;
  return util::parse_int_strict(*text);
}

}  // namespace

uint32_t round_to_16(int64_t value) {
  // Integer division truncates toward zero, so 1000 becomes 992 and -5 becomes 0, which is then
  // raised to the minimum of 16.
  const int64_t rounded = value / 16 * 16;  // toward zero
  if (rounded < 16) return 16;
  return rounded > int64_t{UINT32_MAX} ? UINT32_MAX / 16 * 16 : static_cast<uint32_t>(rounded);
}

StreamConfig stream_config_from(uint32_t width, uint32_t height, uint32_t fps, const EnvLookup& env) {
  StreamConfig c;
  c.width_per_eye = round_to_16(integer(env, "KEST_STREAM_WIDTH_PER_EYE").value_or(width));
  c.height = round_to_16(integer(env, "KEST_STREAM_HEIGHT_PER_EYE").value_or(height));
  // Doubling a width above UINT32_MAX / 2 would overflow 32 bits, so the full width is capped at
  // 2147483632, the largest multiple of 16 below half the range.
  c.full_width = c.width_per_eye > UINT32_MAX / 2 ? UINT32_MAX / 32 * 16 : 2 * c.width_per_eye;

  c.fps = fps > 0 ? fps : kDefaultFps;
  // KEST_TARGET_FPS applies only within 1..10000. Otherwise the fps argument is kept, or 60 if the
  // argument is 0.
  if (const auto v = integer(env, "KEST_TARGET_FPS"); v && *v > 0 && *v <= 10'000) c.fps = static_cast<uint32_t>(*v);

  int64_t mbps = integer(env, "KEST_BITRATE_MBPS").value_or(kDefaultBitrateMbps);
  // The rate is clamped to 1..2000 Mbps. 2000 Mbps is 2e9 bps, which still fits in the int32
  // field.
  if (mbps < 1) mbps = 1;
  if (mbps > 2000) mbps = 2000;
  c.bitrate_bps = static_cast<int32_t>(mbps * 1'000'000);

  c.gop = kDefaultGop;
  if (const auto v = integer(env, "KEST_GOP"); v && *v > 0 && *v <= int64_t{UINT32_MAX}) c.gop = static_cast<uint32_t>(*v);

  // A value outside 0..10000 ms keeps the default of 100 ms.
  if (const auto v = integer(env, "KEST_IDR_MIN_INTERVAL_MS"); v && *v >= 0 && *v <= kMaxIdrMinIntervalMs)
    c.idr_min_interval = std::chrono::milliseconds(*v);
  c.refresh = refresh_mode_from(env("KEST_REFRESH").value_or(""));
  return c;
}

StreamConfig stream_config_from_environment(uint32_t width, uint32_t height, uint32_t fps) {
  return stream_config_from(width, height, fps, [](const char* name) { return util::env_text(name); });
}

void apply_encoder_env_defaults() {
  qv::tunables::SetIfUnset("KEST_POOL_MAX", "6");
  qv::tunables::SetIfUnset("KEST_MAX_FRAME_DELAY", "4");
}

}  // namespace tavsrv::ffi
