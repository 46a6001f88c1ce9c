/*
 * Implements the test headset's socket. The constructor opens a UDP socket on an ephemeral
 * loopback port, and Send addresses a datagram to a loopback port. Connect repeats the client
 * connect message to the discovery port until a reply parses as a server announce.
 */
#include "loopback_headset.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <span>
#include <vector>

#include "protocol/client_connect.h"
#include "protocol/wire_constants.h"

namespace tavrel::testing {
namespace {

namespace protocol = tavsrv::protocol;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

LoopbackHeadset::LoopbackHeadset() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
  // Port 0 lets the system choose the port, and replies come back to it.
  sockaddr_in address = Loopback(0);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
}

LoopbackHeadset::~LoopbackHeadset() { ::close(fd_); }

void LoopbackHeadset::Send(uint16_t port, const void* data, size_t size) {
  sockaddr_in address = Loopback(port);
  ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
}

bool LoopbackHeadset::Connect() {
  using namespace std::chrono_literals;
  const auto connect = protocol::encode_client_connect();
  // 50 attempts, each a 100 ms window polled in 20 ms steps, comes to about 5 s. Datagrams that
  // are not an announce are read and discarded.
  for (int attempt = 0; attempt < 50; ++attempt) {
    Send(protocol::kDiscoveryPort, connect.data(), connect.size());
    const auto until = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      std::vector<uint8_t> buffer(2048);
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n > 0 && protocol::parse_server_announce(std::span(buffer.data(), static_cast<size_t>(n)))) return true;
    }
  }
  return false;
}

}  // namespace tavrel::testing
