// Plumbing of the input state's throttled diagnostics lines: where a finished
// line goes, and the once-per-interval gate that decides whether a line is
// formatted at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

// Receives a finished diagnostics line (tag, text) for runtime.log.
using DiagSink = std::function<void(const char* tag, std::string text)>;

// The sink used outside tests: hands the line to the frame loop's background
// writer, so that no frame or locate call opens runtime.log itself.
DiagSink BackgroundDiagSink();

// Lets a line through the first time and then at most once per interval;
// checking it costs a comparison, so callers format only when it answers true.
class IntervalThrottle {
 public:
  explicit IntervalThrottle(int64_t interval_ns) : interval_ns_(interval_ns) {}

  bool Due(int64_t now_ns) {
    if (written_ && now_ns - last_ns_ < interval_ns_) return false;
    written_ = true;
    last_ns_ = now_ns;
    return true;
  }

 private:
  int64_t interval_ns_;
  bool written_ = false;
  int64_t last_ns_ = 0;
};

}  // namespace tavrel
