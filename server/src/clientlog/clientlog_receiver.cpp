/*
 * Receives client log datagrams on one thread and writes each accepted line to the server log or
 * to standard output. spawn_receiver_on binds the socket and hands a shared Context to
 * receive_loop. That loop filters each datagram by sender, then by a per-second datagram count,
 * then by text decoding, then by the byte budget, in that order. One-second Windows count what
 * each limit dropped and report it when they close. The line counter is shared between the
 * Receiver and the loop, so lines_logged reads what the thread has written.
 */
#include "clientlog/clientlog_receiver.h"

#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "clientlog/byte_budget.h"
#include "diag/console.h"
#include "diag/diag_log.h"
#include "diag/drop_reporter.h"
#include "discovery/client_address.h"
#include "net/listen_address.h"
#include "net/udp_socket.h"
#include "protocol/client_log_text.h"

namespace tavsrv::clientlog {
namespace {

struct Context {
  net::UdpSocket socket;
  bool to_server_log;
  std::shared_ptr<std::atomic<uint64_t>> lines;
};

// Only the standard port writes into server.log; on any other port the lines go to standard output
// alone.
void write_line(const Context& context, const std::string& line) {
  if (context.to_server_log)
    diag::diag_log(line);
  else
    diag::say(line);
}

// One-second windows of datagrams, with what the two limits dropped in them.
struct Window {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  uint64_t count = 0;
  uint64_t dropped = 0;
  uint64_t dropped_for_bytes = 0;
};

// Runs on every poll, empty ones included, so a window's summary is not held back until the next
// datagram arrives.
void close_window_if_due(const Context& context, Window& window, std::chrono::steady_clock::time_point now) {
  if (now - window.start < std::chrono::seconds(1)) return;
  if (window.dropped > 0)
    write_line(context, fmt::format("[Client] … {} lines dropped by the 9950 rate limit ({}/s) — the client is "
                                    "printing faster than this log can usefully hold",
                                    window.dropped, kMaxDatagramsPerSecond));
  if (window.dropped_for_bytes > 0)
    write_line(context, fmt::format("[Client] … {} lines dropped by the 9950 byte limit ({} bytes/s) — the client is "
                                    "printing faster than this log can usefully hold",
                                    window.dropped_for_bytes, kMaxBytesPerSecond));
  window = Window{now};
}

void receive_loop(const std::atomic<bool>& stop, Context& context) {
  std::vector<uint8_t> buffer(protocol::kClientLogReadLimit);
  Window window;
  ByteBudget bytes(kMaxBytesPerSecond);
  diag::DropReporter drops("[Server] kest-D102-clientlog");
  while (!stop.load()) {
    auto received = context.socket.recv_from(buffer);
    // An empty poll is not an error; any other receive error ends the thread.
    if (!received && !net::is_empty_poll(received.error())) {
      diag::complain(fmt::format("[Server] kest-D102-clientlog: recv error: {}", received.error().message()));
      return;
    }
    close_window_if_due(context, window, std::chrono::steady_clock::now());
    drops.flush();
    // Empty polls have already reached the window and drop-report checks above before they are
    // skipped here.
    if (!received || received->length == 0) continue;
    if (!discovery::from_client_address(received->from, drops)) continue;
    // The count comes before decoding, so undecodable datagrams also use the allowance; with a
    // limit of 400, the 401st datagram in a window is dropped.
    if (++window.count > kMaxDatagramsPerSecond) {
      ++window.dropped;
      continue;
    }
    const auto text = protocol::client_log_line(std::span(buffer.data(), received->length));
    if (!text) continue;
    // The budget is spent only on lines that decoded, and it is measured on the decoded text
    // rather than the datagram.
    if (!bytes.take(text->size())) {
      ++window.dropped_for_bytes;
      continue;
    }
    // The sender's address is always named, so a line cannot pass for another source's.
    write_line(context, fmt::format("{}{}  (from {})", text->starts_with("[Client]") ? "" : "[Client] ", *text,
                                    received->from.ip().to_string()));
    context.lines->fetch_add(1);  // counted once it is in the log
  }
}

}  // namespace

Receiver spawn_receiver_on(uint16_t port) {
  Receiver receiver;
  const bool standard = port == protocol::kClientLogPort;
  const net::SocketAddress local(net::listen_address(), port);
  const std::string address = local.to_string();
  auto socket = net::bind_reusable_udp(local, net::kReceivePoll);
  if (!socket) {
    diag::complain(fmt::format("[Server] kest-D102-clientlog: bind {} failed: {}", address, socket.error().message()));
    return receiver;
  }
  diag::say(fmt::format("[Server] kest-D102-clientlog: listening on {}", address));
  if (standard)
    diag::diag_log(fmt::format("[ServerBuild] kest-D102-clientlog: listening on {} — client lines land in this file",
                               address));
  // The context is shared into the thread's closure, so the socket and the line counter live as
  // long as the thread does.
  auto context = std::make_shared<Context>(Context{std::move(*socket), standard, receiver.lines});
  receiver.thread = net::Receiver(
      net::StoppableThread([context](const std::atomic<bool>& stop) { receive_loop(stop, *context); }),
      "[ServerBuild] kest-D102-clientlog: listener stopped, port released");
  return receiver;
}

}  // namespace tavsrv::clientlog
