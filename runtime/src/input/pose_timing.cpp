/*
 * Decides whether the prediction horizon is the user's choice, and reads the prediction cap and
 * client latency in milliseconds, returning them as nanoseconds. A flag recorded at load separates
 * a value the user set from the production default filled in afterwards.
 */
#include "input/pose_timing.h"

#include <atomic>
#include <cstring>

#include "config/env_reading.h"
#include "quorvane/tunables.h"

namespace tavrel {
namespace {

constexpr const char* kPredictVariable = "KEST_PREDICT_MS";

std::atomic<bool> g_set_at_load{false};

int64_t MillisecondsOr(const char* variable, int64_t fallback, int64_t high) {
  const auto value = EnvInteger(variable);
  // A missing, negative or too-high value falls back. For example, 1500 for KEST_PREDICT_MAX_MS
  // gives 150 ms, which is 150,000,000 ns.
  if (!value || *value < 0 || *value > high) return fallback * 1'000'000;
  return *value * 1'000'000;
}

}  // namespace

void NoteUserPredictHorizon() { g_set_at_load.store(qv::tunables::Text(kPredictVariable) != nullptr); }

bool PredictHorizonChosenByUser() {
  const char* text = qv::tunables::Text(kPredictVariable);
  if (text == nullptr) return false;
  if (g_set_at_load.load()) return true;
  const qv::tunables::Tunable* row = qv::tunables::Find(kPredictVariable);
  // A value set after load counts as chosen unless its text equals the production default. A
  // variable with no table row or no default always counts as the user's.
  return row == nullptr || row->production_default == nullptr || std::strcmp(text, row->production_default) != 0;
}

PoseTiming ReadPoseTiming() {
  PoseTiming timing;
  timing.fixed_horizon = PredictHorizonChosenByUser();
  timing.predict_cap_ns = MillisecondsOr("KEST_PREDICT_MAX_MS", 150, 1000);
  timing.client_latency_ns = MillisecondsOr("KEST_CLIENT_LATENCY_MS", 20, 1000);
  return timing;
}

}  // namespace tavrel
