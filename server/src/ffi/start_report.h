// What a stream start says, and why the last one failed. A start that keeps
// failing (the discovery port held by another program, a listen address
// this machine does not have) is tried again by the runtime; its lines are
// written once per ten seconds of failing, with a count of the starts kept
// quiet since, and the reason stays readable for the runtime to show.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavsrv::ffi {

inline constexpr std::chrono::seconds kStartFailureQuiet{10};

// The lines of one start, held until it is known whether the start worked.
class StartReport {
 public:
  using Clock = std::chrono::steady_clock;

  void say(std::string line) { lines_.push_back({std::move(line), false}); }
  void complain(std::string line) { lines_.push_back({std::move(line), true}); }

  // Writes every line and clears the last failure.
  void succeeded();
  // Keeps reason as the last failure; writes the lines when no failed start
  // wrote its lines within the quiet period before now.
  void failed(std::string reason, Clock::time_point now = Clock::now());

 private:
  struct Line {
    std::string text;
    bool error;
  };
  void write_lines() const;
  std::vector<Line> lines_;
};

// Why the last start failed; none once a start has worked (or none failed).
std::optional<std::string> last_start_failure();

// The process-wide throttle, reset for tests.
void reset_start_failures();

}  // namespace tavsrv::ffi
