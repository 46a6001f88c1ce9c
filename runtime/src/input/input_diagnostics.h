// The throttled diagnostics lines of the per-frame input update: what the
// receiver and the sample fetch did, the controller inputs while something is
// pressed or moved, and where the controller prediction horizon comes from.
//
// Every Note call decides first whether its line is due and formats only
// then, so that the frame path pays a comparison when nothing is written.
// None of it changes the input state.
#pragma once

#include <cstdint>

#include "input/diag_throttle.h"

namespace tavrel {

class InputDiagnostics {
 public:
  enum class SampleSource { None, Predicted, Latest };
  enum class HorizonSource { Fixed, NotMeasured, Measured };

  // One controller's analogue inputs as the input state holds them.
  struct HandInputs {
    float trigger = 0.0f;
    float grip = 0.0f;
    float stick_x = 0.0f;
    float stick_y = 0.0f;
    uint8_t touch_bits = 0;
  };

  explicit InputDiagnostics(DiagSink sink);

  // "kest-ST2n-e gate", once a second: whether a receiver is attached and
  // whether it reports samples.
  void NoteGate(int64_t now_ns, bool attached, bool receiving);
  // "kest-ST2n-e fetch", once a second: which sample the update took.
  void NoteFetch(int64_t now_ns, SampleSource source, uint64_t sequence, uint32_t flags);
  // "kest-ST2n-r input", once a second while any button, axis or touch is not
  // at rest.
  void NoteInputs(int64_t now_ns, const HandInputs& left, const HandInputs& right, uint32_t buttons);
  // "kest-ST2n-w", whenever the horizon's source changes.
  void NoteHorizon(HorizonSource source, double horizon_ms, double downstream_ms, double engine_hold_ms);
  // "kest-ST2n-w measured", every 5 s while engine holds are reported.
  void NoteEngineHold(int64_t now_ns, double average_ms, double latest_ms, double horizon_ms);

  static bool IsIdle(const HandInputs& left, const HandInputs& right, uint32_t buttons);

 private:
  DiagSink sink_;
  IntervalThrottle gate_;
  IntervalThrottle fetch_;
  IntervalThrottle inputs_;
  IntervalThrottle engine_hold_;
  bool horizon_logged_ = false;
  HorizonSource horizon_source_ = HorizonSource::NotMeasured;
};

}  // namespace tavrel
