/*
 * Formats the input update's diagnostics lines and hands them to the sink. Each periodic line has
 * its own IntervalThrottle, built with its interval in nanoseconds, and is formatted only after
 * that throttle reports it due. The horizon line is not throttled: it is written on the first call
 * and whenever its source changes.
 */
#include "input/input_diagnostics.h"

#include <fmt/format.h>

#include <utility>

namespace tavrel {
namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

bool IsIdleHand(const InputDiagnostics::HandInputs& hand) {
  // Exact zero comparisons: any nonzero axis, however small, makes the hand non-idle.
  return hand.trigger == 0.0f && hand.grip == 0.0f && hand.stick_x == 0.0f && hand.stick_y == 0.0f &&
         hand.touch_bits == 0;
}

const char* SampleSourceName(InputDiagnostics::SampleSource source) {
  switch (source) {
    case InputDiagnostics::SampleSource::Predicted: return "predicted";
    case InputDiagnostics::SampleSource::Latest: return "latest";
    // None leaves the switch and shares the fallback name below.
    case InputDiagnostics::SampleSource::None: break;
  }
  return "none";
}

}  // namespace

// The intervals are 1 s for the gate, fetch and input lines and 5 s for engine holds.
InputDiagnostics::InputDiagnostics(DiagSink sink)
    : sink_(std::move(sink)),
      gate_(kSecondNs),
      fetch_(kSecondNs),
      inputs_(kSecondNs),
      engine_hold_(5 * kSecondNs) {}

bool InputDiagnostics::IsIdle(const HandInputs& left, const HandInputs& right, uint32_t buttons) {
  return buttons == 0 && IsIdleHand(left) && IsIdleHand(right);
}

void InputDiagnostics::NoteGate(int64_t now_ns, bool attached, bool receiving) {
  if (!gate_.Due(now_ns)) return;
  sink_("kest-ST2n-e gate", !attached ? std::string("receiver=none")
                                      : fmt::format("receiver=attached receiving={}", receiving ? "yes" : "no"));
}

void InputDiagnostics::NoteFetch(int64_t now_ns, SampleSource source, uint64_t sequence, uint32_t flags) {
  if (!fetch_.Due(now_ns)) return;
  sink_("kest-ST2n-e fetch", source == SampleSource::None
                                 ? std::string("sample=none")
                                 : fmt::format("sample={} seq={} flags=0x{:x}", SampleSourceName(source), sequence,
                                               flags));
}

void InputDiagnostics::NoteInputs(int64_t now_ns, const HandInputs& left, const HandInputs& right,
                                  uint32_t buttons) {
  // Idle is checked before the throttle, so idle frames never consult it.
  if (IsIdle(left, right, buttons) || !inputs_.Due(now_ns)) return;
  auto hand = [](const char* name, const HandInputs& h) {
    return fmt::format("{} trig={:.2f} grip={:.2f} stick=({:.2f},{:.2f}) touch=0x{:x}", name, h.trigger, h.grip,
                       h.stick_x, h.stick_y, h.touch_bits);
  };
  sink_("kest-ST2n-r input", fmt::format("{} | {} | buttons=0x{:x}", hand("L", left), hand("R", right), buttons));
}

void InputDiagnostics::NoteHorizon(HorizonSource source, double horizon_ms, double downstream_ms,
                                   double engine_hold_ms) {
  // The first call always writes, since horizon_logged_ starts false; after that only a change of
  // source writes, so a measured horizon moving from 42 to 45 ms logs nothing.
  if (horizon_logged_ && source == horizon_source_) return;
  horizon_logged_ = true;
  horizon_source_ = source;
  std::string text;
  switch (source) {
    case HorizonSource::Fixed:
      text = fmt::format("horizon={:.0f}ms source=KEST_CTRL_PREDICT_MS", horizon_ms);
      break;
    case HorizonSource::NotMeasured:
      text = fmt::format("horizon={:.0f}ms source=default (engine hold not measured yet)", horizon_ms);
      break;
    case HorizonSource::Measured:
      text = fmt::format("horizon={:.0f}ms source=downstream {:.0f}ms + engine hold {:.1f}ms", horizon_ms,
                         downstream_ms, engine_hold_ms);
      break;
  }
  sink_("kest-ST2n-w", std::move(text));
}

void InputDiagnostics::NoteEngineHold(int64_t now_ns, double average_ms, double latest_ms, double horizon_ms) {
  if (!engine_hold_.Due(now_ns)) return;
  sink_("kest-ST2n-w measured",
        fmt::format("engine hold={:.1f}ms latest={:.1f}ms horizon={:.0f}ms", average_ms, latest_ms, horizon_ms));
}

}  // namespace tavrel
