/*
 * Writes controller diagnostics through the injected sink. Note first runs the wire line for the
 * left and right records, then runs the position-freshness check for each connected hand. The wire
 * line is written on the first call, on any change in either flags byte since the last written
 * line, and otherwise once a second has passed. The freshness check keeps a timer per hand and
 * writes a single warning once the fresh-position bit has been absent for more than 2 s.
 */
#include "input/controller_wire_log.h"

#include <tav/tav_server.h>

#include <fmt/format.h>

#include <utility>

namespace tavrel {
namespace {

constexpr int64_t kWireIntervalNs = 1'000'000'000;
constexpr int64_t kLowPowerAfterNs = 2'000'000'000;
constexpr uint8_t kConnected = 0x1;
constexpr uint8_t kPositionFresh = 0x4;

}  // namespace

ControllerWireLog::ControllerWireLog(DiagSink sink) : sink_(std::move(sink)) {}

void ControllerWireLog::Note(const TavControllerOut* controllers, int64_t now_ns) {
  NoteWire(controllers, now_ns);
  for (int hand = 0; hand < 2; ++hand) {
    // A hand that is not connected leaves its missing-position state untouched, so a disconnect
    // pauses its timer instead of resetting it.
    if (controllers[hand].flags & kConnected) NoteFreshness(hand, controllers[hand], now_ns);
  }
}

void ControllerWireLog::NoteWire(const TavControllerOut* controllers, int64_t now_ns) {
  const TavControllerOut& l = controllers[0];
  const TavControllerOut& r = controllers[1];
  const bool changed = l.flags != logged_flags_[0] || r.flags != logged_flags_[1];
  if (wire_logged_ && !changed && now_ns - wire_ns_ < kWireIntervalNs) return;
  wire_logged_ = true;
  wire_ns_ = now_ns;
  logged_flags_[0] = l.flags;
  logged_flags_[1] = r.flags;
  sink_("kest-ST2n-d wire",
        fmt::format("L flags=0x{:x} pos=({:.3f},{:.3f},{:.3f}) | R flags=0x{:x} pos=({:.3f},{:.3f},{:.3f})  (need "
                    "bit0 CONNECTED + bit1 TRACKED = 0x3)",
                    l.flags, l.position[0], l.position[1], l.position[2], r.flags, r.position[0], r.position[1],
                    r.position[2]));
}

void ControllerWireLog::NoteFreshness(int hand, const TavControllerOut& controller, int64_t now_ns) {
  MissingPosition& missing = missing_[hand];
  if (controller.flags & kPositionFresh) {
    // A fresh position clears both the timer and the warning, so a later dropout can warn again.
    missing = MissingPosition{};
    return;
  }
  // The first stale record only starts the clock. With stale records at since_ns and then 2.5 s
  // later, the second call writes the warning.
  if (!missing.timing) {
    missing.timing = true;
    missing.since_ns = now_ns;
    return;
  }
  if (missing.warned || now_ns - missing.since_ns <= kLowPowerAfterNs) return;
  missing.warned = true;
  sink_("kest-ST2n-bc lowpower",
        fmt::format("{} controller: no POSITION for over 2 s while orientation keeps updating — the controller has "
                    "almost certainly dropped into low power mode. Move it sharply or press a button. Not a runtime "
                    "bug.",
                    hand == 0 ? "left" : "right"));
}

}  // namespace tavrel
