// Collects what the conversion logs through the default logger and what it
// appends to the diagnostics file.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tavrel/runtime_platform.h"

namespace qv::media::testing {

class LogCapture {
 public:
  // Attaches a ring buffer that keeps only the 256 most recent messages to the default logger.
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    spdlog::default_logger()->sinks().push_back(sink_);
  }
  // Removes only this capture's sink, so other sinks stay attached.
  ~LogCapture() {
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  // Messages logged since the capture began, without the pattern.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& m : sink_->last_raw()) lines.emplace_back(m.payload.begin(), m.payload.end());
    return lines;
  }
  std::size_t Count(const std::string& fragment) const {
    std::size_t n = 0;
    // Counts the lines that contain the fragment, each line once however often the fragment occurs
    // in it.
    for (const auto& line : Lines()) n += line.find(fragment) != std::string::npos;
    return n;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

inline std::string DiagnosticsPath() {
  return tavrel::runtime_platform::JoinPath(tavrel::runtime_platform::LogsDir(), "runtime.log");
}

inline std::vector<std::string> DiagnosticLines() {
  // A missing or unreadable file gives an empty list.
  std::ifstream in(DiagnosticsPath());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qv::media::testing
