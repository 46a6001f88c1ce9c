// Per-frame stage timestamps for the pipeline benchmark. Off unless
// KEST_STAGE_TRACE names a file (read once per process). When on, every mark
// is kept in memory (steady-clock nanoseconds, the clock every process on
// the machine shares) and appended to that file, one "frame stage value"
// line each, when the stream stops; the frame path never touches the file.
// Diagnostics only: nothing else reads the marks.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tavsrv::diag {

class StageTrace {
 public:
  // An empty path: off, every call does nothing. At most capacity marks are kept.
  StageTrace(std::string path, size_t capacity);
  bool enabled() const { return !path_.empty(); }
  // stage must outlive the trace (a string literal).
  void add(uint64_t frame, const char* stage, int64_t value);
  // Appends the kept marks to the file and forgets them; false when the file cannot be written.
  bool write();
  size_t size() const;
  uint64_t dropped() const;

 private:
  struct Mark {
    uint64_t frame;
    const char* stage;
    int64_t value;
  };
  const std::string path_;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<Mark> marks_;
  uint64_t dropped_ = 0;
};

int64_t steady_now_ns();
bool stage_trace_enabled();
// The process's trace: marks the current time.
void stage_trace_mark(uint64_t frame, const char* stage);
// A value other than the current time (for example a duration in ns).
void stage_trace_value(uint64_t frame, const char* stage, int64_t value);
void stage_trace_write();

}  // namespace tavsrv::diag
