/*
 * Wraps TCP streams and listeners around FileDescriptor, returning Result values. A descriptor is
 * closed automatically on every early error return. connect can bind first to a chosen local IP
 * with port 0, so the kernel picks the port. read_exact and write_all loop over partial transfers
 * and retry EINTR. read_some returns whatever one recv yields, and accept wraps each connection
 * with its peer address.
 */
#include "net/tcp_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <utility>

namespace tavsrv::net {
namespace {

// Reads the flags before writing them so flags other than O_NONBLOCK are preserved.
Status set_flag(int fd, bool nonblocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return last_error();
  const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, wanted) != 0) return last_error();
  return Done{};
}

}  // namespace

Result<TcpStream> TcpStream::connect(const SocketAddress& to, const std::optional<IpAddress>& local) {
  FileDescriptor fd(::socket(to.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return last_error();
  if (local) {
    const SocketAddress from(*local, 0);
    if (::bind(fd.get(), from.raw(), from.raw_length()) != 0) return last_error();
  }
  if (::connect(fd.get(), to.raw(), to.raw_length()) != 0) return last_error();
  return TcpStream(std::move(fd), to);
}

Status TcpStream::set_blocking(bool blocking) { return set_flag(fd_.get(), !blocking); }

Status TcpStream::set_recv_timeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // For example, 1500 ms becomes 1 s plus 500,000 µs.
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) return last_error();
  return Done{};
}

Status TcpStream::read_exact(std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::recv(fd_.get(), buffer.data() + done, buffer.size() - done, 0);
    // An orderly close before the buffer is full is reported as ECONNRESET. Bytes already read
    // into the buffer are then not counted for the caller.
    if (n == 0) return make_error(ECONNRESET);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<size_t>(n);
  }
  return Done{};
}

Result<size_t> TcpStream::read_some(std::span<uint8_t> buffer) {
  while (true) {
    const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    // 0 means the peer closed the connection, and the caller must tell that apart from data.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return last_error();
  }
}

void TcpStream::shutdown_write() { ::shutdown(fd_.get(), SHUT_WR); }

Status TcpStream::write_all(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer come back as an error instead of raising SIGPIPE.
    const ssize_t n = ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<size_t>(n);
  }
  return Done{};
}

Result<TcpListener> TcpListener::bind(const SocketAddress& local) {
  FileDescriptor fd(::socket(local.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return last_error();
  const int one = 1;
  // Lets a restarted stream take the port back while old connections linger in TIME_WAIT.
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (::bind(fd.get(), local.raw(), local.raw_length()) != 0) return last_error();
  // Up to 16 pending connections are queued.
  if (::listen(fd.get(), 16) != 0) return last_error();
  return TcpListener(std::move(fd));
}

Status TcpListener::set_nonblocking() { return set_flag(fd_.get(), true); }

Result<TcpStream> TcpListener::accept() {
  sockaddr_storage peer{};
  socklen_t length = sizeof(peer);
  // If the peer address cannot be parsed, the stream keeps a default address rather than failing.
  FileDescriptor fd(::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
  if (!fd.valid()) return last_error();
  SocketAddress address;
  if (auto parsed = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&peer), length)) address = *parsed;
  return TcpStream(std::move(fd), address);
}

Result<SocketAddress> TcpListener::local_address() const {
  return local_address_of(fd_.get());
}

}  // namespace tavsrv::net
