// Sinks that listen to the runtime's log besides the console and
// runtime.log. The default logger is set up once, with this list among its
// sinks; listeners come and go while other threads log, which changing the
// logger itself would not allow.
#pragma once

#include <spdlog/sinks/sink.h>

#include <memory>

namespace tavrel {

// The list as one sink, for the logger's set-up.
std::shared_ptr<spdlog::sinks::sink> LogListenerSink();

void AddLogListener(std::shared_ptr<spdlog::sinks::sink> listener);
void RemoveLogListener(const std::shared_ptr<spdlog::sinks::sink>& listener);

}  // namespace tavrel
