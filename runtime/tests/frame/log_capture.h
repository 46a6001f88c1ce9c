// A log capture for the frame loop's tests.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/frame_diag_writer.h"

namespace tavrel::testing {

// Collects what the runtime logs through the default logger while alive.
class LogCapture {
 public:
  // The default logger is replaced by one with the capture sink added. The
  // frame loop's writer is drained first: it then waits idle, and spdlog
  // lets the default logger change only while no thread logs through it.
  LogCapture()
      : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)), previous_(spdlog::default_logger()) {
    sink_->set_pattern("%v");
    std::vector<spdlog::sink_ptr> sinks = previous_->sinks();
    sinks.push_back(sink_);
    auto logger = std::make_shared<spdlog::logger>(previous_->name(), sinks.begin(), sinks.end());
    logger->set_level(previous_->level());
    FlushFrameDiagnostics();
    spdlog::set_default_logger(std::move(logger));
  }
  ~LogCapture() {
    FlushFrameDiagnostics();
    spdlog::set_default_logger(previous_);
  }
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

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace tavrel::testing
