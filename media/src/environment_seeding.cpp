/*
 * Seeds the gamma, fovea and gain tunables from environment text at the first conversion that
 * finds them still negative. Each seeder returns early once its field is set, parses the text, and
 * falls back to a default for absent, unparsable or out-of-range input. It stores only through a
 * compare-and-swap that gives way to any setter that wrote first. Logging runs only for the seeder
 * that stored, and every stored value is non-negative, so later calls return early.
 */
#include "environment_seeding.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "quorvane/tunables.h"
#include "tav_conv.h"

namespace qv::media {

namespace {

// sscanf reads only a leading number and ignores any trailing text, so "2.5x" parses as 2.5; null
// or non-numeric text gives nullopt.
std::optional<float> ParseNumber(const char* text) {
  if (!text) return std::nullopt;
  float value = 0.0f;
  if (std::sscanf(text, "%f", &value) != 1) return std::nullopt;
  return value;
}

// Stores value unless a setter got there first (the field is no longer negative).
bool StoreIfUnseeded(std::atomic<float>& field, float value) {
  float current = field.load();
  // compare_exchange_weak reloads current on failure, including spurious failure. The loop ends
  // with false once another writer has made the field non-negative.
  while (current < 0.0f) {
    if (field.compare_exchange_weak(current, value)) return true;
  }
  return false;
}

}  // namespace

void SeedGammaFromEnvironment(ConversionSettings& settings) {
  if (settings.gamma_inv.load() >= 0.0f) return;
  // An unreadable value falls back to the default like an absent one.
  const float gamma = std::max(ParseNumber(qv::tunables::Text("KEST_CONV_GAMMA")).value_or(0.9f), 0.0f);
  // gamma is clamped at 0, so negative text also disables. The default 0.9 gives gamma_inv of
  // about 1.111; 0 stores 0, meaning off.
  const float gamma_inv = gamma > 0.0f ? 1.0f / gamma : 0.0f;
  if (!StoreIfUnseeded(settings.gamma_inv, gamma_inv)) return;
  spdlog::info(
      "[ServerBuild] kest-color: UE conv rgb(linear-store)->nv12 gamma-encode={} (γ={:.2f}) then BT.709 limited "
      "16..235 matrix=709 (single compression; KEST_CONV_GAMMA=0 disables)",
      gamma > 0.0f ? "ON" : "OFF", gamma > 0.0f ? gamma : 0.0f);
}

void SeedFoveaFromEnvironment(ConversionSettings& settings) {
  if (settings.k.load() >= 0.0f) return;
  const char* text = qv::tunables::Text("KEST_FOVEA");
  float k = 0.0f, aux = 0.0f;
  // Exactly "1" switches foveation on with k = 1; other text goes through the numeric range check
  // below.
  if (text && std::string_view(text) == "1") {
    k = 1.0f, aux = 1.0f;
  } else if (auto number = ParseNumber(text); number && *number > 0.0f && *number < 8.0f) {
    k = *number, aux = 1.0f;
  }
  // k and aux move together; a setter that wrote k first also wrote aux.
  if (!StoreIfUnseeded(settings.k, k)) return;
  settings.fovea_aux.store(aux);
  const char* state = k > 0.0f ? "ON" : "OFF";
  spdlog::info("[ServerBuild] kest-D15-fovea: foveated encode {} (D83 angular, k={:.2f}, axis-centred)", state, k);
  kest_conv_diag("kest-D15-fovea", "foveated encode %s (D83 angular, k=%.2f, axis-centred; client applies the inverse warp)",
                 state, static_cast<double>(k));
}

void SeedGainFromEnvironment(ConversionSettings& settings) {
  if (settings.gain.load() >= 0.0f) return;
  const char* text = qv::tunables::Text("KEST_BRIGHTNESS");
  const auto number = ParseNumber(text);
  // The range is open, so "0.25" or "4" falls back to 1.
  const float gain = number && *number > 0.25f && *number < 4.0f ? *number : 1.0f;
  if (!StoreIfUnseeded(settings.gain, gain)) return;
  kest_conv_diag("kest-D93-brightness", "encode gain seeded %.2f (env %s)", static_cast<double>(gain),
                 text ? text : "unset");
}

}  // namespace qv::media
