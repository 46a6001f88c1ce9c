#include "control/control_receiver.h"

#include <fmt/format.h>

#include <array>

#include "diag/console.h"
#include "net/udp_socket.h"
#include "protocol/idr_request.h"

namespace tavsrv::control {
namespace {

void receive_loop(const std::atomic<bool>& stop, net::UdpSocket& socket, std::atomic<bool>& idr, uint16_t port) {
  std::array<uint8_t, protocol::kIdrReadLimit> buffer{};
  while (!stop.load()) {
    auto received = socket.recv_from(buffer);
    if (!received) {
      if (net::is_empty_poll(received.error())) continue;
      diag::complain(fmt::format("[Server] control: recv error: {}", received.error().message()));
      return;
    }
    if (!protocol::is_idr_request(std::span(buffer.data(), received->length))) continue;
    idr.store(true);
    diag::say(fmt::format("[ServerBuild] IDR requested via {} → force keyframe", port));
  }
}

}  // namespace

Receiver spawn_receiver(uint16_t port) {
  Receiver receiver;
  const std::string address = net::SocketAddress(net::IpAddress::v4_any(), port).to_string();
  auto socket = net::bind_reusable_udp(port, net::kReceivePoll);
  if (!socket) {
    diag::complain(fmt::format("[Server] control: bind {} failed: {}", address, socket.error().message()));
    return receiver;
  }
  diag::say(fmt::format("[Server] control: listening on {}", address));
  auto shared = std::make_shared<net::UdpSocket>(std::move(*socket));
  receiver.thread = net::Receiver(
      net::StoppableThread([shared, flag = receiver.idr_flag, port](const std::atomic<bool>& stop) {
        receive_loop(stop, *shared, *flag, port);
      }),
      "[ServerBuild] kest-vr7-rebind: control listener stopped, port released");
  return receiver;
}

}  // namespace tavsrv::control
