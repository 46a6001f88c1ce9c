// The connection thread: discovery for the life of a stream. The address
// whose ClientConnect is answered becomes the stream's peer and gets senders
// and a settings watcher; while the peer is live no other address is
// answered, after it fell silent the next one takes the stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>

#include "discovery/connection_shared.h"
#include "discovery/discovery.h"

namespace tavsrv::discovery {

struct StreamGeometry {
  uint32_t width = 0;  // both eyes side by side
  uint32_t height = 0;
  uint32_t fps = 0;
};

// A client whose tracking stopped for this long counts as gone: the stream
// shows disconnected and sends no video until it is heard again.
inline constexpr auto kSilentAfter = std::chrono::seconds(3);

// The thread body on a bound discovery socket; returns when the stop flag
// is seen or discovery fails.
void run_connection_loop(std::shared_ptr<ConnectionShared> shared, StreamGeometry geometry, Discovery discovery);

// Owns the thread: destroying it sets the stop flag and joins. The
// discovery port is bound before the thread starts; when it cannot be, no
// thread runs and the error is kept for the caller to report.
class ConnectionThread {
 public:
  ConnectionThread(std::shared_ptr<ConnectionShared> shared, StreamGeometry geometry);
  ~ConnectionThread();
  // Whether discovery is bound and its thread runs.
  bool listening() const { return thread_.joinable(); }
  // Why the discovery port could not be bound; empty while listening.
  std::error_code bind_error() const { return bind_error_; }
  ConnectionThread(const ConnectionThread&) = delete;
  ConnectionThread& operator=(const ConnectionThread&) = delete;

 private:
  std::shared_ptr<ConnectionShared> shared_;
  std::thread thread_;
  std::error_code bind_error_;
};

}  // namespace tavsrv::discovery
