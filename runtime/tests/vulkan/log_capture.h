// Collects the runtime's log lines for a test's lifetime.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel::testing {

// Keeps the text of every message the default logger emits while attached; sink_it_ stores only
// the message payload, so pattern-formatted parts such as time or level are never part of what
// gets matched.
class CapturedLogSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Returns a copy taken under the sink's mutex, so the caller can search it while the runtime
  // keeps logging.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  // spdlog's base_sink calls this with mutex_ already held, so no lock is taken here.
  void sink_it_(const spdlog::details::log_msg& message) override {
    lines_.emplace_back(message.payload.begin(), message.payload.end());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<CapturedLogSink>()) {
    spdlog::default_logger()->sinks().push_back(sink_);
  }
  // Removes this sink by shared_ptr identity, leaving every other sink on the default logger in
  // place.
  ~LogCapture() {
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  // Substring match against each captured line; an empty text matches as soon as any line exists.
  bool Contains(const std::string& text) {
    auto lines = sink_->Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

 private:
  std::shared_ptr<CapturedLogSink> sink_;
};

}  // namespace tavrel::testing
