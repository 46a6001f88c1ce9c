// Polls config.json for changes and applies them to the colour conversion,
// the input mode and the connected headset.
#pragma once

#include <chrono>
#include <cstdint>

#include "net/socket_address.h"
#include "net/stoppable_thread.h"
#include "protocol/wire_constants.h"

namespace tavsrv::settings {

inline constexpr std::chrono::milliseconds kWatchPeriod{500};

class Watcher {
 public:
  Watcher() = default;
  explicit Watcher(net::StoppableThread thread) : thread_(std::move(thread)) {}
  ~Watcher() { stop(); }
  Watcher(Watcher&&) noexcept = default;
  Watcher& operator=(Watcher&&) noexcept = default;

  // Sets the flag and joins; a watcher without a thread stops silently.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  net::StoppableThread thread_;
};

// Pushes to client:push_port (9948 normally).
Watcher spawn_watcher(const net::IpAddress& client, uint16_t push_port = protocol::kPushPort,
                      std::chrono::milliseconds period = kWatchPeriod);

}  // namespace tavsrv::settings
