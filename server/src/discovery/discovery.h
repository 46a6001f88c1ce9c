// The discovery socket: receives ClientConnect requests and sends the
// ServerAnnounce to the ones the connection loop answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <system_error>

#include "diag/source_throttle.h"
#include "net/result.h"
#include "net/socket_address.h"
#include "net/udp_socket.h"

namespace tavsrv::discovery {

struct WaitOutcome {
  enum class Kind { Request, Idle, Stopped, Error };
  Kind kind = Kind::Stopped;
  net::SocketAddress client;  // for Request: the sender of a valid ClientConnect
  std::error_code error;      // for Error
};

class Discovery {
 public:
  // 0.0.0.0:9943, SO_REUSEADDR, 200 ms receive timeout.
  static net::Result<Discovery> bind();

  // The next valid ClientConnect, or Idle after an empty receive poll so that
  // the caller can look after its client. Each datagram is logged, throttled
  // per source address.
  WaitOutcome wait_for_request(const std::atomic<bool>& stop);
  // Sends the ServerAnnounce; its log lines are written when the request's line was.
  void announce_to(const net::SocketAddress& client, uint32_t width, uint32_t height, uint32_t fps, uint8_t byte7);

 private:
  explicit Discovery(net::UdpSocket socket) : socket_(std::move(socket)) {}
  void report_held_back();
  net::UdpSocket socket_;
  diag::SourceThrottle lines_;
  bool last_request_logged_ = false;
};

}  // namespace tavsrv::discovery
