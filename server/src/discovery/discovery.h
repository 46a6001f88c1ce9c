// The discovery socket: answers each valid ClientConnect with a ServerAnnounce.
#pragma once

#include <atomic>
#include <cstdint>
#include <system_error>

#include "net/result.h"
#include "net/socket_address.h"
#include "net/udp_socket.h"

namespace tavsrv::discovery {

struct WaitOutcome {
  enum class Kind { Client, Stopped, Error };
  Kind kind = Kind::Stopped;
  net::SocketAddress client;  // for Client
  std::error_code error;      // for Error
};

class Discovery {
 public:
  // 0.0.0.0:9943, SO_REUSEADDR, 200 ms receive timeout.
  static net::Result<Discovery> bind();

  WaitOutcome wait_for_client(uint32_t width, uint32_t height, uint32_t fps, uint8_t byte7,
                              const std::atomic<bool>& stop);

 private:
  explicit Discovery(net::UdpSocket socket) : socket_(std::move(socket)) {}
  void announce_to(const net::SocketAddress& client, uint32_t width, uint32_t height, uint32_t fps, uint8_t byte7);
  net::UdpSocket socket_;
};

}  // namespace tavsrv::discovery
