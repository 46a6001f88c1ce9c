// Where a sender's datagrams go: a UDP socket towards one destination, or a
// recording stand-in in tests of the retry rules.
#pragma once

#include <cstdint>
#include <span>
#include <system_error>

#include "net/udp_socket.h"

namespace tavsrv::transport {

class DatagramSink {
 public:
  virtual ~DatagramSink() = default;
  // An empty error code on success.
  virtual std::error_code send(std::span<const uint8_t> datagram) = 0;
  // Called between attempts while the socket reports no buffer space.
  virtual void yield();
};

class UdpDatagramSink final : public DatagramSink {
 public:
  UdpDatagramSink(net::UdpSocket socket, net::SocketAddress destination)
      : socket_(std::move(socket)), destination_(destination) {}
  std::error_code send(std::span<const uint8_t> datagram) override;
  net::UdpSocket& socket() { return socket_; }
  const net::SocketAddress& destination() const { return destination_; }

 private:
  net::UdpSocket socket_;
  net::SocketAddress destination_;
};

// ENOBUFS is retried after a thread yield up to this many more times.
inline constexpr int kNoBufferRetries = 64;

enum class SendVerdict { Sent, GivenUp, Failed };
struct SendAttempt {
  SendVerdict verdict = SendVerdict::Sent;
  std::error_code error;  // set for Failed
};
// One send with the ENOBUFS rule applied.
SendAttempt send_with_retries(DatagramSink& sink, std::span<const uint8_t> datagram);

}  // namespace tavsrv::transport
