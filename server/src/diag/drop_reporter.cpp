/*
 * Counts every dropped datagram, writes log lines about drops throttled per source, and adds one
 * summary of held-back lines per ended window.
 */
#include "diag/drop_reporter.h"

#include <fmt/format.h>

#include "diag/diag_log.h"

namespace tavsrv::diag {

DropReporter::DropReporter(std::string channel, std::string what, SourceThrottle::Limits limits)
    : channel_(std::move(channel)), what_(std::move(what)), throttle_(limits) {}

void DropReporter::drop(const net::SocketAddress& from, std::string_view reason,
                        SourceThrottle::Clock::time_point now) {
  // The count is taken before throttling, so the total includes drops whose lines are held back.
  const uint64_t total = dropped_->fetch_add(1) + 1;
  // Flushing first puts an ended window's summary ahead of this drop's line.
  flush(now);
  if (throttle_.admit(from.ip(), now))
    diag_log(fmt::format("{}: dropped {} from {} ({}); {} dropped so far", channel_, what_, from.to_string(), reason,
                         total));
}

void DropReporter::flush(SourceThrottle::Clock::time_point now) {
  if (const auto held = throttle_.take_held_back(now))
    diag_log(fmt::format("{}: {} more drop lines held back (per-source limit); {} dropped so far", channel_, *held,
                         dropped_->load()));
}

}  // namespace tavsrv::diag
