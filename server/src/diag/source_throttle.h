// Limits repeated lines about datagrams, so that a flood from one address
// or from many cannot fill a log: per one-second window at most a few lines
// per source address and a bounded number in all. What is held back is
// counted, for one summary line per window.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "net/socket_address.h"

namespace tavsrv::diag {

class SourceThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    uint32_t per_source = 2;
    uint32_t per_window = 10;
    size_t sources = 64;  // sources remembered per window; others get no line
    Clock::duration window = std::chrono::seconds(1);
  };

  SourceThrottle() : SourceThrottle(Limits{}) {}
  explicit SourceThrottle(Limits limits) : limits_(limits) {}

  // True when a line about a datagram from this source may be written now.
  bool admit(const net::IpAddress& source, Clock::time_point now = Clock::now());
  // The count of lines held back in windows that have ended, once; none
  // when nothing was held back.
  std::optional<uint64_t> take_held_back(Clock::time_point now = Clock::now());

 private:
  void roll(Clock::time_point now);

  Limits limits_;
  std::optional<Clock::time_point> window_start_;
  uint32_t in_window_ = 0;
  std::vector<std::pair<net::IpAddress, uint32_t>> per_source_;
  uint64_t held_back_current_ = 0;  // in the running window
  uint64_t held_back_ended_ = 0;    // in windows that have ended, not yet reported
};

}  // namespace tavsrv::diag
