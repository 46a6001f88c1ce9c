// Gaps between successive events of one pipeline stage: a warning for every
// gap over 50 ms and a once-a-second summary of the gaps seen. Diagnostic
// only; it never changes what is streamed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

class GapDiag {
 public:
  using Clock = std::chrono::steady_clock;

  explicit GapDiag(std::string stage);

  // Measures the time since the previous call (the first call measures
  // nothing) and logs as described above.
  void Note(uint64_t index, int64_t pts, bool replaced);
  // The same with the time given, for tests.
  void NoteAt(Clock::time_point now, uint64_t index, int64_t pts, bool replaced);

  // Gaps collected since the last summary, in milliseconds.
  const std::vector<double>& PendingGaps() const { return gaps_ms_; }
  uint64_t SummariesLogged() const { return summaries_; }

 private:
  void LogSummary();

  std::string stage_;
  bool has_previous_ = false;
  Clock::time_point previous_{};
  Clock::time_point last_summary_;
  std::vector<double> gaps_ms_;
  uint64_t summaries_ = 0;
};

}  // namespace tavrel
