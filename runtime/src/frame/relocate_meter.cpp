/*
 * Counts new locates and re-locates under one mutex. Once per second-long window it emits a
 * summary line, then clears the counters and starts the next window.
 */
#include "frame/relocate_meter.h"

#include <fmt/format.h>

#include <algorithm>

namespace tavrel {

void RelocateMeter::NoteNewDisplayTime() {
  std::lock_guard lock(mutex_);
  ++frames_;
}

void RelocateMeter::NoteRelocate(float angle_deg) {
  std::lock_guard lock(mutex_);
  ++relocates_;
  angle_sum_ += angle_deg;
  angle_max_ = std::max<double>(angle_max_, angle_deg);
}

std::string RelocateMeter::TakeLineIfDue(int64_t now, bool keep_first) {
  std::lock_guard lock(mutex_);
  // The first call only starts the window and returns empty.
  if (window_start_ == 0) window_start_ = now;
  // The window is one second when now is in nanoseconds.
  if (now - window_start_ < 1'000'000'000) return {};
  std::string line = fmt::format(
      "[ServerBuild] kest-D7-relocmeter: frames={} relocates={} first_vs_late_delta avg={:.3f} max={:.3f}deg mode={}",
      frames_, relocates_, relocates_ == 0 ? 0.0 : angle_sum_ / static_cast<double>(relocates_), angle_max_,
      keep_first ? "first" : "last");
  window_start_ = now;
  frames_ = relocates_ = 0;
  angle_sum_ = angle_max_ = 0;
  return line;
}

RelocateMeter& ProcessRelocateMeter() {
  static RelocateMeter meter;
  return meter;
}

}  // namespace tavrel
