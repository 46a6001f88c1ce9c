// TCP listener and connection (RAII) for the capture upload channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "net/file_descriptor.h"
#include "net/result.h"
#include "net/socket_address.h"

namespace tavsrv::net {

class TcpStream {
 public:
  // local: the address to connect from (any when none).
  static Result<TcpStream> connect(const SocketAddress& to, const std::optional<IpAddress>& local = std::nullopt);

  Status set_blocking(bool blocking);
  Status set_recv_timeout(std::chrono::milliseconds timeout);
  // Reads exactly buffer.size() bytes. A peer that closes early gives
  // connection_reset; a receive timeout gives the timeout error.
  Status read_exact(std::span<uint8_t> buffer);
  // One receive: the bytes read (0 when the peer closed) or the error.
  Result<size_t> read_some(std::span<uint8_t> buffer);
  Status write_all(std::span<const uint8_t> bytes);
  // No more writes: the peer reads end-of-stream after what was sent.
  void shutdown_write();
  const SocketAddress& peer() const { return peer_; }

 private:
  friend class TcpListener;
  TcpStream(FileDescriptor fd, SocketAddress peer) : fd_(std::move(fd)), peer_(peer) {}
  FileDescriptor fd_;
  SocketAddress peer_;
};

class TcpListener {
 public:
  static Result<TcpListener> bind(const SocketAddress& local);
  Status set_nonblocking();
  Result<TcpStream> accept();
  Result<SocketAddress> local_address() const;

 private:
  explicit TcpListener(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

}  // namespace tavsrv::net
