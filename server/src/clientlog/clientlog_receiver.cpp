#include "clientlog/clientlog_receiver.h"

#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "diag/console.h"
#include "diag/diag_log.h"
#include "net/udp_socket.h"
#include "protocol/client_log_text.h"

namespace tavsrv::clientlog {
namespace {

struct Context {
  net::UdpSocket socket;
  bool to_server_log;
  std::shared_ptr<std::atomic<uint64_t>> lines;
};

void write_line(const Context& context, const std::string& line) {
  if (context.to_server_log)
    diag::diag_log(line);
  else
    diag::say(line);
}

void receive_loop(const std::atomic<bool>& stop, Context& context) {
  std::vector<uint8_t> buffer(protocol::kClientLogReadLimit);
  auto window_start = std::chrono::steady_clock::now();
  uint64_t count = 0;
  uint64_t dropped = 0;
  while (!stop.load()) {
    auto received = context.socket.recv_from(buffer);
    if (!received && !net::is_empty_poll(received.error())) {
      diag::complain(fmt::format("[Server] kest-D102-clientlog: recv error: {}", received.error().message()));
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - window_start >= std::chrono::seconds(1)) {
      if (dropped > 0)
        write_line(context, fmt::format("[Client] … {} lines dropped by the 9950 rate limit ({}/s) — the client is "
                                        "printing faster than this log can usefully hold",
                                        dropped, kMaxDatagramsPerSecond));
      window_start = now;
      count = dropped = 0;
    }
    if (!received || received->length == 0) continue;
    if (++count > kMaxDatagramsPerSecond) {
      ++dropped;
      continue;
    }
    const auto text = protocol::client_log_line(std::span(buffer.data(), received->length));
    if (!text) continue;
    context.lines->fetch_add(1);
    if (text->starts_with("[Client]"))
      write_line(context, *text);
    else
      write_line(context, fmt::format("[Client] {}  (from {})", *text, received->from.ip().to_string()));
  }
}

}  // namespace

Receiver spawn_receiver_on(uint16_t port) {
  Receiver receiver;
  const bool standard = port == protocol::kClientLogPort;
  const std::string address = net::SocketAddress(net::IpAddress::v4_any(), port).to_string();
  auto socket = net::bind_reusable_udp(port, net::kReceivePoll);
  if (!socket) {
    diag::complain(fmt::format("[Server] kest-D102-clientlog: bind {} failed: {}", address, socket.error().message()));
    return receiver;
  }
  diag::say(fmt::format("[Server] kest-D102-clientlog: listening on {}", address));
  if (standard)
    diag::diag_log(fmt::format("[ServerBuild] kest-D102-clientlog: listening on {} — client lines land in this file",
                               address));
  auto context = std::make_shared<Context>(Context{std::move(*socket), standard, receiver.lines});
  receiver.thread = net::Receiver(
      net::StoppableThread([context](const std::atomic<bool>& stop) { receive_loop(stop, *context); }),
      "[ServerBuild] kest-D102-clientlog: listener stopped, port released");
  return receiver;
}

}  // namespace tavsrv::clientlog
