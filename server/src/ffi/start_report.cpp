/*
 * Buffers the lines of one stream start and writes them once the outcome is known. A success
 * writes them and clears the process-wide failure state. Failures share one throttle, keyed on
 * when failure lines were last written, that counts the starts it kept quiet. The last failure
 * reason sits under the same mutex for last_start_failure to read.
 */
#include "ffi/start_report.h"

#include <fmt/format.h>

#include <mutex>

#include "diag/console.h"

namespace tavsrv::ffi {
namespace {

// Process-wide: a failed start leaves no handle to keep them in.
struct Failures {
  std::mutex mutex;
  std::optional<std::string> reason;
  std::optional<StartReport::Clock::time_point> last_written;
  uint64_t quiet = 0;  // failed starts not written since last_written
};

Failures& failures() {
  static Failures f;
  return f;
}

}  // namespace

void StartReport::write_lines() const {
  // Lines marked as errors go to complain and all others go to say, in the order they were added.
  for (const Line& line : lines_) line.error ? diag::complain(line.text) : diag::say(line.text);
}

void StartReport::succeeded() {
  {
    Failures& f = failures();
    std::lock_guard lock(f.mutex);
    f.reason.reset();
    f.last_written.reset();
    f.quiet = 0;
  }
  // The lines are written after the lock is released, so console output never runs under the
  // failure mutex.
  write_lines();
}

void StartReport::failed(std::string reason, Clock::time_point now) {
  Failures& f = failures();
  uint64_t quiet = 0;
  {
    std::lock_guard lock(f.mutex);
    // The reason is updated on every failure, including throttled ones, so last_start_failure
    // always reports the latest one.
    f.reason = std::move(reason);
    // Example: failures at 0 s, 3 s and 12 s are written at 0 s, kept quiet at 3 s (quiet becomes
    // 1), and written at 12 s, followed by a note about the one quiet start.
    if (f.last_written && now - *f.last_written < kStartFailureQuiet) {
      ++f.quiet;
      return;
    }
    f.last_written = now;
    quiet = f.quiet;
    f.quiet = 0;
  }
  write_lines();
  if (quiet > 0)
    diag::complain(fmt::format("[Server] ffi: {} more failed stream starts not shown in the last {} s", quiet,
                               kStartFailureQuiet.count()));
}

std::optional<std::string> last_start_failure() {
  Failures& f = failures();
  std::lock_guard lock(f.mutex);
  return f.reason;
}

void reset_start_failures() {
  Failures& f = failures();
  std::lock_guard lock(f.mutex);
  f.reason.reset();
  f.last_written.reset();
  f.quiet = 0;
}

}  // namespace tavsrv::ffi
