// A UDP socket (RAII) with the few operations the server and its tools use.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/file_descriptor.h"
#include "net/result.h"
#include "net/socket_address.h"

namespace tavsrv::net {

struct Received {
  size_t length = 0;
  SocketAddress from;
};

class UdpSocket {
 public:
  // Binds local; reuse sets SO_REUSEADDR first.
  static Result<UdpSocket> bind(const SocketAddress& local, bool reuse);
  // 0.0.0.0 on an ephemeral port.
  static Result<UdpSocket> bind_ephemeral();

  Status set_recv_timeout(std::chrono::milliseconds timeout);
  Status set_send_buffer(int bytes);
  // The kernel caps the size at net.core.rmem_max.
  Status set_receive_buffer(int bytes);
  int send_buffer_size() const;  // 0 when it cannot be read

  Result<Received> recv_from(std::span<uint8_t> buffer);
  Result<size_t> send_to(std::span<const uint8_t> bytes, const SocketAddress& to);
  Result<SocketAddress> local_address() const;
  int fd() const { return fd_.get(); }

 private:
  explicit UdpSocket(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

// local with SO_REUSEADDR and a receive timeout: the set-up of the
// discovery, tracking, control and client-log sockets.
Result<UdpSocket> bind_reusable_udp(const SocketAddress& local, std::chrono::milliseconds timeout);
// The same on IPv4 0.0.0.0:port.
Result<UdpSocket> bind_reusable_udp(uint16_t port, std::chrono::milliseconds timeout);

inline constexpr std::chrono::milliseconds kReceivePoll{200};

}  // namespace tavsrv::net
