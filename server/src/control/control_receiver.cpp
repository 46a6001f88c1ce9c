/*
 * Listens for keyframe requests on a UDP port and raises a shared IDR flag for the send path.
 * spawn_receiver binds the socket and starts a thread running receive_loop. That loop checks each
 * datagram's content, then its sender, then notes contact and sets the flag. Several requests that
 * arrive before the flag is taken collapse into one keyframe.
 */
#include "control/control_receiver.h"

#include <fmt/format.h>

#include <array>

#include "diag/console.h"
#include "diag/drop_reporter.h"
#include "diag/source_throttle.h"
#include "discovery/client_address.h"
#include "net/listen_address.h"
#include "net/udp_socket.h"
#include "protocol/idr_request.h"

namespace tavsrv::control {
namespace {

void receive_loop(const std::atomic<bool>& stop, net::UdpSocket& socket, std::atomic<bool>& idr, uint16_t port) {
  std::array<uint8_t, protocol::kIdrReadLimit> buffer{};
  diag::DropReporter drops("[Server] control");
  diag::SourceThrottle request_lines;
  while (!stop.load()) {
    auto received = socket.recv_from(buffer);
    // Held-back drop lines are flushed on every failed poll, so they still appear while no
    // datagrams arrive.
    if (!received) {
      drops.flush();
      if (net::is_empty_poll(received.error())) continue;
      diag::complain(fmt::format("[Server] control: recv error: {}", received.error().message()));
      return;
    }
    // The content check runs before the sender check, so malformed datagrams from any address are
    // skipped without a drop line.
    if (!protocol::is_idr_request(std::span(buffer.data(), received->length))) continue;
    if (!discovery::from_client_address(received->from, drops)) continue;
    discovery::note_client_contact(received->from.ip());  // keeps the stream the client's
    idr.store(true);
    // The flag is set for every request; only the console line is throttled per source.
    if (request_lines.admit(received->from.ip()))
      diag::say(fmt::format("[ServerBuild] IDR requested via {} → force keyframe", port));
  }
}

}  // namespace

Receiver spawn_receiver(uint16_t port) {
  Receiver receiver;
  const net::SocketAddress local(net::listen_address(), port);
  const std::string address = local.to_string();
  auto socket = net::bind_reusable_udp(local, net::kReceivePoll);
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
