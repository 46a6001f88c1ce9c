// How often xrLocateViews is called again for a display time it already
// located (engines locate early for the game and late for rendering), and
// how far the head turned between the two; one line a second.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace tavrel {

class RelocateMeter {
 public:
  // A locate of a new display time, or a re-locate that turned by angle_deg.
  void NoteNewDisplayTime();
  void NoteRelocate(float angle_deg);
  // The line once a second (empty when not due); mode names which locate the
  // history keeps.
  std::string TakeLineIfDue(int64_t now, bool keep_first);

 private:
  std::mutex mutex_;
  uint64_t frames_ = 0;
  uint64_t relocates_ = 0;
  double angle_sum_ = 0;
  double angle_max_ = 0;
  int64_t window_start_ = 0;
};

RelocateMeter& ProcessRelocateMeter();

}  // namespace tavrel
