#include "settings/current.h"

#include <cmath>
#include <optional>
#include <string>

#include "quorvane/tunables.h"
#include "settings/config_cache.h"
#include "settings/config_file.h"
#include "settings/copied_variables.h"
#include "util/env.h"

namespace tavsrv::settings {
namespace {

// The environment variable when the process set it (even if invalid), else
// its config.json key from the settings table. A value copied from the file
// at load is the file's old value, so the file is read again instead.
std::optional<std::string> source(const char* variable) {
  if (!copied_from_file(variable)) {
    if (auto value = util::env_text(variable)) return value;
  }
  return cached_raw(qv::tunables::Find(variable)->config_key);
}

void apply_fovea(const std::optional<std::string>& raw, Settings& s) {
  if (!raw) return;
  const std::string_view text = util::trim(*raw);
  if (text.empty() || text == "0") return;
  const auto v = util::parse_float(text);
  if (v && *v > 0.0f && *v < 8.0f) {
    s.fovea_k = *v;
    s.fovea_aux = 1.0f;
  }
}

std::optional<float> finite_float(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  const auto v = util::parse_float(util::trim(*raw));
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

bool exactly_one(const std::optional<std::string>& raw) { return raw && util::trim(*raw) == "1"; }

}  // namespace

const char* input_mode_name(uint32_t mode) {
  switch (mode) {
    case 0: return "controllers";
    case 1: return "hands";
    case 2: return "surreal";
    default: return "?";
  }
}

Settings current() {
  refresh_config_cache();
  return last_read();
}

Settings last_read() {
  Settings s;
  apply_fovea(source("KEST_FOVEA"), s);
  if (auto v = finite_float(source("KEST_PLANE_M")); v && *v >= 0.0f) s.plane_m = *v;
  if (auto v = finite_float(source("KEST_BRIGHTNESS")); v && *v > 0.25f && *v < 4.0f)
    s.brightness = *v;
  if (auto raw = source("KEST_INPUT_MODE")) {
    const auto mode = util::parse_unsigned(util::trim(*raw));
    if (mode && *mode < 3) s.input_mode = static_cast<uint32_t>(*mode);
  }
  s.dequeue_fifo = exactly_one(source("KEST_DEQUEUE_FIFO"));
  s.pos_timewarp = exactly_one(source("KEST_POS_TIMEWARP"));
  return s;
}

}  // namespace tavsrv::settings
