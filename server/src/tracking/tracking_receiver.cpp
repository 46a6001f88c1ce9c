/*
 * Runs a UDP receive loop on a stoppable thread. Each datagram is parsed and checked for its
 * sender and value sanity, has its orientations normalised, and is stored in the shared
 * TrackingState; the sender is then noted as heard. Refusals go to a DropReporter whose counter
 * TrackingReceiver exposes. Receive errors other than empty polls are logged sparsely, and about
 * once a second the latest packet and the accepted rate are printed. The socket, state and
 * reporter are captured by shared pointer in the thread's closure, so they live as long as the
 * thread.
 */
#include "tracking/tracking_receiver.h"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "diag/console.h"
#include "diag/drop_reporter.h"
#include "discovery/client_address.h"
#include "net/listen_address.h"
#include "net/udp_socket.h"
#include "protocol/sane_values.h"
#include "protocol/unit_orientation.h"

namespace tavsrv::tracking {
namespace {

// Only one receive error in this many is logged.
constexpr uint64_t kErrorReportEvery = 200;

void report(const protocol::TrackingPacket& p, uint64_t total, double hz) {
  diag::say(fmt::format(
      "[Server] tracking: recv pose pos=({:.3f},{:.3f},{:.3f}) quat=({:.3f},{:.3f},{:.3f},{:.3f}) ({} pkts, {:.1f}Hz) "
      "ts_ns={} ang=({:.2f},{:.2f},{:.2f})",
      p.head_position[0], p.head_position[1], p.head_position[2], p.head_orientation[0], p.head_orientation[1],
      p.head_orientation[2], p.head_orientation[3], total, hz, p.timestamp_ns, p.angular_velocity[0],
      p.angular_velocity[1], p.angular_velocity[2]));
  diag::say(fmt::format(
      "[Server] tracking: fov L=(l{:.3f} r{:.3f} t{:.3f} b{:.3f}) R=(l{:.3f} r{:.3f} t{:.3f} b{:.3f}) ipd={:.4f}m",
      p.left_fov[0], p.left_fov[1], p.left_fov[2], p.left_fov[3], p.right_fov[0], p.right_fov[1], p.right_fov[2],
      p.right_fov[3], p.ipd_m));
}

// Only the stream's peer steers the view, and only with sane numbers and
// orientations that are rotations (made unit length here).
bool accepted(protocol::TrackingPacket& packet, const net::SocketAddress& from, diag::DropReporter& drops) {
  // The sender is checked before any values. Normalisation runs only on packets with no value
  // fault, and it can report a fault of its own.
  if (!discovery::from_client_address(from, drops)) return false;
  auto fault = protocol::tracking_packet_fault(packet);
  if (!fault) fault = protocol::normalise_orientations(packet);
  if (fault) {
    drops.drop(from, *fault);
    return false;
  }
  return true;
}

void receive_loop(const std::atomic<bool>& stop, net::UdpSocket& socket, TrackingState& state,
                  diag::DropReporter& drops) {
  // One buffer is reused for every datagram; parsing is given only the received length.
  std::array<uint8_t, protocol::kTrackingReceiveBuffer> buffer{};
  uint64_t errors = 0;
  uint64_t total = 0;
  uint64_t since_report = 0;
  auto report_start = std::chrono::steady_clock::now();
  // The stop flag is checked once per iteration; the socket's poll timeout makes recv_from return
  // regularly, so stop waits at most about one timeout.
  while (!stop.load()) {
    auto received = socket.recv_from(buffer);
    if (!received) {
      // Pending drop reports are flushed whenever a poll yields nothing or fails.
      drops.flush();
      if (net::is_empty_poll(received.error())) continue;
      // errors is tested before it is incremented, so the 1st, 201st, 401st and later errors are
      // logged, each showing the count before it.
      if (errors % kErrorReportEvery == 0)
        diag::complain(fmt::format("[Server] tracking: recv error (continuing, count={}): {}", errors,
                                   received.error().message()));
      ++errors;
      continue;
    }
    auto packet = protocol::parse_tracking_packet(std::span(buffer.data(), received->length));
    // Unparsable datagrams are skipped silently and are not counted as drops.
    if (!packet || !accepted(*packet, received->from, drops)) continue;
    state.set_latest(*packet);
    discovery::note_client_heard(received->from.ip());
    ++total;
    ++since_report;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - report_start).count();
    // Rate over accepted packets only: for example, 90 packets in 1.002 s prints 89.8 Hz.
    if (elapsed >= 1.0) {
      report(*packet, total, double(since_report) / elapsed);
      since_report = 0;
      report_start = now;
    }
  }
}

}  // namespace

void TrackingReceiver::stop() {
  // A receiver with no thread returns without logging.
  if (!thread_.joinable()) return;
  thread_.stop();
  diag::say("[ServerBuild] kest-vr7-rebind: tracking listener stopped, port released");
}

TrackingReceiver spawn_receiver(std::shared_ptr<TrackingState> state, uint16_t port) {
  const net::SocketAddress local(net::listen_address(), port);
  const std::string address = local.to_string();
  auto socket = net::bind_reusable_udp(local, net::kReceivePoll);
  // On bind failure an empty receiver is returned, so listening() is false and dropped() is 0.
  if (!socket) {
    diag::complain(fmt::format("[Server] tracking: bind {} failed: {}", address, socket.error().message()));
    return TrackingReceiver{};
  }
  diag::say(fmt::format("[Server] tracking: listening on {} state={}", address, static_cast<const void*>(state.get())));
  auto shared_socket = std::make_shared<net::UdpSocket>(std::move(*socket));
  auto drops = std::make_shared<diag::DropReporter>("[Server] tracking");
  // The counter is taken as its own shared pointer so dropped() keeps working while the reporter
  // lives in the thread.
  auto dropped = drops->counter();
  return TrackingReceiver(net::StoppableThread([shared_socket, state, drops](const std::atomic<bool>& stop) {
                            receive_loop(stop, *shared_socket, *state, *drops);
                          }),
                          std::move(dropped));
}

}  // namespace tavsrv::tracking
