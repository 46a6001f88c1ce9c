/*
 * Measures the time between successive notes of one stage, prints each gap over kGapReportMs at
 * once and a summary of the collected gaps about once a second.
 */
#include "ffi/gap_window.h"

#include <fmt/format.h>

#include "diag/console.h"

namespace tavsrv::ffi {

GapWindow::GapWindow(std::string stage, Output output)
    : stage_(std::move(stage)),
      output_(output ? std::move(output) : Output([](std::string_view line) { diag::say(line); })) {}

void GapWindow::note(Clock::time_point now, std::string_view detail) {
  // The first note has no predecessor and records no gap; e.g. notes at 0, 20 and 90 ms give gaps
  // 20 and 70, and only 70 is printed.
  if (previous_) {
    const double gap_ms = std::chrono::duration<double, std::milli>(now - *previous_).count();
    samples_.add(gap_ms);
    if (gap_ms > kGapReportMs)
      output_(fmt::format("[ServerBuild] video-gap stage={} previous_event_delta_ms={:.2f} {}", stage_, gap_ms, detail));
  }
  previous_ = now;
  // The summary clock starts at the first note, so the first summary comes at least a second
  // later.
  if (!last_summary_) last_summary_ = now;
  // Skipped while no gap has been recorded; summarising clears the samples for the next second.
  if (now - *last_summary_ >= std::chrono::seconds(1) && !samples_.empty()) {
    output_(fmt::format("[ServerBuild] video-gap-summary stage={} {}", stage_, samples_.summarise_and_clear()));
    last_summary_ = now;
  }
}

}  // namespace tavsrv::ffi
