// The controller records as they arrive from the streaming server library,
// written to the diagnostics log: both flags bytes and positions whenever a
// flags byte changes and at least once a second, and a one-time warning per
// hand when a connected controller has sent no position for over 2 s (the
// headset's low-power mode) until its position returns.
//
// Nothing is formatted unless a line is written.
#pragma once

#include <cstdint>

#include "input/diag_throttle.h"

struct TavControllerOut;

namespace tavrel {

class ControllerWireLog {
 public:
  explicit ControllerWireLog(DiagSink sink);

  // The pair of records (left, right) read at now_ns.
  void Note(const TavControllerOut* controllers, int64_t now_ns);

 private:
  struct MissingPosition {
    bool timing = false;
    int64_t since_ns = 0;
    bool warned = false;
  };

  void NoteWire(const TavControllerOut* controllers, int64_t now_ns);
  void NoteFreshness(int hand, const TavControllerOut& controller, int64_t now_ns);

  DiagSink sink_;
  bool wire_logged_ = false;
  uint8_t logged_flags_[2] = {0, 0};
  int64_t wire_ns_ = 0;
  MissingPosition missing_[2];
};

}  // namespace tavrel
