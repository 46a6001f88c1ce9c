// How poses are timed: for the display time an application asks about (the
// measured horizon), or, when the user chose KEST_PREDICT_MS, the newest
// pose predicted that fixed time ahead with predictedDisplayTime at the
// moment xrWaitFrame returns.
#pragma once

#include <cstdint>

namespace tavrel {

struct PoseTiming {
  bool fixed_horizon = false;
  int64_t predict_cap_ns = 150'000'000;     // KEST_PREDICT_MAX_MS
  int64_t client_latency_ns = 20'000'000;   // KEST_CLIENT_LATENCY_MS
};

// At library load, before the production defaults are filled: remembers
// whether KEST_PREDICT_MS was set then (environment or config.json). A
// library loaded again in the same process finds the default it filled
// before, and takes it for the user's.
void NoteUserPredictHorizon();

// Whether KEST_PREDICT_MS is the user's choice: set at load, or set since to
// another value than the production default.
bool PredictHorizonChosenByUser();

// Read from the environment at each call.
PoseTiming ReadPoseTiming();

}  // namespace tavrel
