// Small helpers for tests that talk to the server over loopback.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "net/udp_socket.h"

namespace tavsrv::testing_support {

// Generous bound for anything that has to cross a thread and a socket.
inline constexpr auto kPatience = std::chrono::seconds(5);

inline net::SocketAddress loopback(uint16_t port) { return net::SocketAddress(net::IpAddress::v4_loopback(), port); }

inline net::UdpSocket client_socket(uint16_t local_port = 0, const char* ip = "127.0.0.1") {
  auto socket = net::UdpSocket::bind(net::SocketAddress(*net::IpAddress::parse(ip), local_port), true);
  if (!socket) throw std::system_error(socket.error());
  (void)socket->set_recv_timeout(std::chrono::milliseconds(100));
  return std::move(*socket);
}

inline void send(net::UdpSocket& socket, std::span<const uint8_t> bytes, uint16_t port) {
  (void)socket.send_to(bytes, loopback(port));
}

// Polls until the condition holds or the patience runs out.
inline bool eventually(std::chrono::milliseconds patience, const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}
inline bool eventually(const std::function<bool()>& condition) { return eventually(kPatience, condition); }

// The next datagram within the patience, if any.
inline std::optional<std::vector<uint8_t>> receive(net::UdpSocket& socket,
                                                   std::chrono::milliseconds patience = std::chrono::milliseconds(5000)) {
  std::vector<uint8_t> buffer(65536);
  const auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    auto got = socket.recv_from(buffer);
    if (got) {
      buffer.resize(got->length);
      return buffer;
    }
  }
  return std::nullopt;
}

}  // namespace tavsrv::testing_support
