// The headset's own log lines, written into the server log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "net/receiver.h"
#include "protocol/wire_constants.h"

namespace tavsrv::clientlog {

inline constexpr uint64_t kMaxDatagramsPerSecond = 400;
// Text logged per second; a flood of long lines must not fill the disk.
inline constexpr uint64_t kMaxBytesPerSecond = 4 * 1024;

struct Receiver {
  net::Receiver thread;
  std::shared_ptr<std::atomic<uint64_t>> lines = std::make_shared<std::atomic<uint64_t>>(0);

  bool listening() const { return thread.listening(); }
  uint64_t lines_logged() const { return lines->load(); }
  void stop() { thread.stop(); }
};

// On a port other than 9950 nothing is written to the server log (tests).
Receiver spawn_receiver_on(uint16_t port);
inline Receiver spawn_receiver() { return spawn_receiver_on(protocol::kClientLogPort); }

}  // namespace tavsrv::clientlog
