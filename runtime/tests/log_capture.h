// Collects what the runtime logs while alive, listening beside the console
// and runtime.log, so that threads may keep logging while a capture starts
// and ends.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/log_listeners.h"
#include "config/frame_diag_writer.h"

namespace tavrel::testing {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
    sink_->set_pattern("%v");
    // The runtime's logger is set up with its first configuration; the
    // frame loop's writer is drained before, so that it is idle then.
    FlushFrameDiagnostics();
    Config::Get();
    AddLogListener(sink_);
  }
  ~LogCapture() { RemoveLogListener(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Lines containing text, once the frame loop's writer has caught up.
  std::vector<std::string> Matching(const std::string& text) const {
    FlushFrameDiagnostics();
    std::vector<std::string> lines;
    for (std::string line : sink_->last_formatted()) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  bool Contains(const std::string& text) const { return !Matching(text).empty(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace tavrel::testing
