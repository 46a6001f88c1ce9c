// Plain-text traces of important calls and of entry-function durations, in
// the diagnostics log runtime.log.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace tavrel {

// Appends "<ms> kest-D19-life #<seq> <name>[ <text>]".
void KestLifeLog(const char* name, const char* text);

// Records how long an entry function ran; once a second the maxima go to the
// diagnostics log and are reset.
void KestNoteEntryDuration(const char* name, double milliseconds);

// The per-second maxima behind KestNoteEntryDuration, with the clock passed in.
class EntryDurationMaxima {
 public:
  using Clock = std::chrono::steady_clock;
  // Returns the report text when a report is due.
  std::optional<std::string> Note(const char* name, double milliseconds, Clock::time_point now);

 private:
  std::mutex mutex_;
  double sync_ = 0, locate_ = 0, haptic_ = 0;
  std::optional<Clock::time_point> last_report_;
};

}  // namespace tavrel
