// The time the poses read on this thread answer for: a locate call opens a
// scope for the time the application asks about, and every head and
// controller pose read inside it is the one for that time. Each body's answer
// (with its tracked flags) is kept in the scope: the caller reads the head's
// flags from it, and a pose read again in the same call is not looked up again.
// A scope opened inside one for the same time shares its answers, so that the
// locates of one frame's layers look each body up once.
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
  // Set by the input state when it answered the body from the history.
  void NoteAnswer(TrackingHistory::Body body, const PoseAtTime& answer) {
    shared_->answers_[static_cast<int>(body)] = answer;
  }
  const std::optional<PoseAtTime>& Answer(TrackingHistory::Body body) const {
    return shared_->answers_[static_cast<int>(body)];
  }
  const std::optional<PoseAtTime>& HeadAnswer() const { return Answer(TrackingHistory::Body::Head); }

 private:
  const int64_t steady_ns_;
  std::optional<PoseAtTime> answers_[3];  // by TrackingHistory::Body
  PoseTimeScope* outer_;
  PoseTimeScope* shared_;  // the outermost enclosing scope for the same time: the one holding the answers
};

}  // namespace tavrel
