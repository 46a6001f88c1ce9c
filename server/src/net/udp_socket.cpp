/*
 * Wraps POSIX datagram sockets. Each operation calls the matching socket, setsockopt, getsockopt,
 * recvfrom or sendto function and turns a failing return into last_error(), so callers get a
 * Result or Status instead of reading errno. bind creates the descriptor with close-on-exec, sets
 * SO_REUSEADDR before binding when asked, and only then builds the UdpSocket. bind_reusable_udp
 * chains bind and set_recv_timeout for sockets that poll with a receive timeout.
 */
#include "net/udp_socket.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <utility>

namespace tavsrv::net {

Result<UdpSocket> UdpSocket::bind(const SocketAddress& local, bool reuse) {
  FileDescriptor fd(::socket(local.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return last_error();
  if (reuse) {
    const int one = 1;
    // SO_REUSEADDR only takes effect if it is set before bind, which is why it comes first.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) return last_error();
  }
  if (::bind(fd.get(), local.raw(), local.raw_length()) != 0) return last_error();
  return UdpSocket(std::move(fd));
}

// Port 0 lets the kernel pick a free port, and local_address() reports which one it chose.
Result<UdpSocket> UdpSocket::bind_ephemeral() { return bind(SocketAddress(IpAddress::v4_any(), 0), false); }

Status UdpSocket::set_recv_timeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  // Splits milliseconds into a timeval, so 1500 ms gives tv_sec 1 and tv_usec 500000. A zero
  // timeout sets SO_RCVTIMEO to zero, and the kernel treats that as no timeout, so recv_from then
  // blocks.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) return last_error();
  return Done{};
}

Status UdpSocket::set_send_buffer(int bytes) {
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) != 0) return last_error();
  return Done{};
}

Status UdpSocket::set_receive_buffer(int bytes) {
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) != 0) return last_error();
  return Done{};
}

int UdpSocket::send_buffer_size() const {
  int size = 0;
  socklen_t length = sizeof(size);
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) return 0;
  return size;
}

Result<Received> UdpSocket::recv_from(std::span<uint8_t> buffer) {
  sockaddr_storage from{};
  socklen_t from_length = sizeof(from);
  const ssize_t n = ::recvfrom(fd_.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                               &from_length);
  if (n < 0) return last_error();
  Received received;
  // length is at most buffer.size(). No flags are passed, so the kernel drops the rest of a longer
  // datagram.
  received.length = static_cast<size_t>(n);
  // If the sender address cannot be converted, from keeps its default value and the receive still
  // succeeds.
  if (auto address = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&from), from_length))
    received.from = *address;
  return received;
}

Result<size_t> UdpSocket::send_to(std::span<const uint8_t> bytes, const SocketAddress& to) {
  const ssize_t n = ::sendto(fd_.get(), bytes.data(), bytes.size(), 0, to.raw(), to.raw_length());
  if (n < 0) return last_error();
  return static_cast<size_t>(n);
}

Result<SocketAddress> UdpSocket::local_address() const {
  return local_address_of(fd_.get());
}

Result<UdpSocket> bind_reusable_udp(const SocketAddress& local, std::chrono::milliseconds timeout) {
  auto socket = UdpSocket::bind(local, true);
  if (!socket) return socket.error();
  if (auto status = socket->set_recv_timeout(timeout); !status) return status.error();
  return socket;
}

Result<UdpSocket> bind_reusable_udp(uint16_t port, std::chrono::milliseconds timeout) {
  return bind_reusable_udp(SocketAddress(IpAddress::v4_any(), port), timeout);
}

}  // namespace tavsrv::net
