// Time between consecutive events of one pipeline stage: gaps above 50 ms
// are printed at once, a summary once a second (diagnostics only).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "transport/gap_stats.h"

namespace tavsrv::ffi {

inline constexpr double kGapReportMs = 50.0;

class GapWindow {
 public:
  using Clock = std::chrono::steady_clock;
  using Output = std::function<void(std::string_view)>;
  // output defaults to standard output.
  explicit GapWindow(std::string stage, Output output = {});

  void note(Clock::time_point now, std::string_view detail);

 private:
  std::string stage_;
  Output output_;
  transport::GapStats samples_;
  std::optional<Clock::time_point> previous_;
  std::optional<Clock::time_point> last_summary_;
};

}  // namespace tavsrv::ffi
