// The time the poses read on this thread answer for: a locate call opens a
// scope for the time the application asks about, and every head and
// controller pose read inside it is the one for that time. The head's answer
// (with its tracked flags) is kept in the scope for the caller.
#pragma once

#include <cstdint>
#include <optional>

#include "input/tracking_history.h"

namespace tavrel {

class PoseTimeScope {
 public:
  explicit PoseTimeScope(int64_t steady_ns);
  ~PoseTimeScope();
  PoseTimeScope(const PoseTimeScope&) = delete;
  PoseTimeScope& operator=(const PoseTimeScope&) = delete;

  // The innermost scope of this thread, if any.
  static PoseTimeScope* Current();

  int64_t SteadyNs() const { return steady_ns_; }
  // Set by the input state when it answered the head from the history.
  void NoteHeadAnswer(const PoseAtTime& answer) { head_answer_ = answer; }
  const std::optional<PoseAtTime>& HeadAnswer() const { return head_answer_; }

 private:
  const int64_t steady_ns_;
  std::optional<PoseAtTime> head_answer_;
  PoseTimeScope* outer_;
};

}  // namespace tavrel
