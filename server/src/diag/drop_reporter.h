// Datagrams a receiver refuses (not from the stream's peer, values out of
// range): each is counted, and reported in the server log by lines that name
// the source and the reason, throttled per source address.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "diag/source_throttle.h"
#include "net/socket_address.h"

namespace tavsrv::diag {

class DropReporter {
 public:
  // channel names the receiver in its lines, e.g. "[Server] tracking"; what
  // names the thing dropped.
  explicit DropReporter(std::string channel, std::string what = "a datagram", SourceThrottle::Limits limits = {});

  void drop(const net::SocketAddress& from, std::string_view reason,
            SourceThrottle::Clock::time_point now = SourceThrottle::Clock::now());
  // Reports lines held back in ended windows; receivers call it on idle polls too.
  void flush(SourceThrottle::Clock::time_point now = SourceThrottle::Clock::now());

  uint64_t dropped() const { return dropped_->load(); }
  // The count, shared with whoever reports it after the receiver is gone.
  std::shared_ptr<const std::atomic<uint64_t>> counter() const { return dropped_; }

 private:
  std::string channel_;
  std::string what_;
  SourceThrottle throttle_;
  std::shared_ptr<std::atomic<uint64_t>> dropped_ = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace tavsrv::diag
