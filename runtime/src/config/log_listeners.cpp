#include "config/log_listeners.h"

#include <spdlog/sinks/dist_sink.h>

namespace tavrel {
namespace {

// dist_sink_mt forwards each message to every added sink under its own lock. A static shared
// pointer, created on first use, is handed to the logger and shared with later add and remove
// calls.
std::shared_ptr<spdlog::sinks::dist_sink_mt>& Listeners() {
  static auto listeners = std::make_shared<spdlog::sinks::dist_sink_mt>();
  return listeners;
}

}  // namespace

std::shared_ptr<spdlog::sinks::sink> LogListenerSink() { return Listeners(); }

void AddLogListener(std::shared_ptr<spdlog::sinks::sink> listener) { Listeners()->add_sink(std::move(listener)); }

void RemoveLogListener(const std::shared_ptr<spdlog::sinks::sink>& listener) { Listeners()->remove_sink(listener); }

}  // namespace tavrel
