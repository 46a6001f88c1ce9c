/*
 * Receives hand-joint packets over UDP on a background thread and keeps the newest packet for each
 * hand in one of two process-wide, mutex-guarded slots. Packets must parse, come from the known
 * client and pass the fault check before store overwrites a slot. Readers copy a slot under its
 * mutex and treat it as untracked once it is older than kHandHold. spawn_receiver binds the
 * socket, sets a poll timeout so the loop can see its stop flag, and starts the loop.
 * tav_hands_latest hands both slots to C with a bitmask.
 */
#include "hands/hands_receiver.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <mutex>

#include "diag/console.h"
#include "diag/drop_reporter.h"
#include "discovery/client_address.h"
#include "net/listen_address.h"
#include "net/udp_socket.h"
#include "protocol/sane_values.h"
#include "tav/tav_server.h"

namespace tavsrv::hands {
namespace {

struct Slot {
  std::mutex mutex;
  HandSnapshot snapshot;
};

// Any hand value other than 1 maps to slot 0. The function-local static is initialised once, on
// first use, under the language's thread-safe rule.
Slot& slot(int hand) {
  static Slot slots[2];
  return slots[hand == 1 ? 1 : 0];
}

// Runs until the stop flag is set or a receive error that is not an empty poll ends the thread.
// Pending drop reports are flushed on every failed receive, including each poll timeout.
void receive_loop(const std::atomic<bool>& stop, net::UdpSocket& socket) {
  std::array<uint8_t, protocol::kHandReceiveBuffer> buffer{};
  diag::DropReporter drops("[Server] kest-D98d hands");
  while (!stop.load()) {
    auto received = socket.recv_from(buffer);
    if (!received) {
      drops.flush();
      if (net::is_empty_poll(received.error())) continue;
      return;
    }
    const auto packet = protocol::parse_hand_packet(std::span(buffer.data(), received->length));
    if (!packet || !discovery::from_client_address(received->from, drops)) continue;
    if (const auto fault = protocol::hand_packet_fault(*packet)) {
      drops.drop(received->from, *fault);
      continue;
    }
    store(*packet, Clock::now());
    discovery::note_client_contact(received->from.ip());  // keeps the stream the client's
  }
}

}  // namespace

void store(const protocol::HandPacket& packet, Clock::time_point received) {
  Slot& s = slot(packet.hand);
  std::lock_guard lock(s.mutex);
  s.snapshot.received = received;
  s.snapshot.positions = packet.positions;
  s.snapshot.tracked = packet.tracked;
}

// The copy is taken under the lock and aged outside it. For example, a packet stored 300 ms before
// now exceeds 250 ms, so tracked reads false while the old positions are still returned.
HandSnapshot latest_at(int hand, Clock::time_point now) {
  Slot& s = slot(hand);
  HandSnapshot copy;
  {
    std::lock_guard lock(s.mutex);
    copy = s.snapshot;
  }
  if (now - copy.received > kHandHold) copy.tracked = false;
  return copy;
}

HandSnapshot latest(int hand) { return latest_at(hand, Clock::now()); }

// A failed bind or a failed timeout setting both yield an inert Receiver with no thread. Without
// the timeout the loop could block and never see its stop flag. The socket goes into a shared_ptr
// so the copyable thread body can own it.
net::Receiver spawn_receiver(uint16_t port) {
  const net::SocketAddress local(net::listen_address(), port);
  auto socket = net::UdpSocket::bind(local, false);
  if (socket) {
    // Replacing the socket with the error lets the single check below report either failure.
    if (auto status = socket->set_recv_timeout(net::kReceivePoll); !status) socket = status.error();
  }
  if (!socket) {
    diag::complain(fmt::format("[Server] kest-D98d hands: bind {} failed: {}", local.to_string(), socket.error().message()));
    return {};
  }
  diag::say(fmt::format("[Server] kest-D98d hands: listening on {}", local.to_string()));
  auto shared = std::make_shared<net::UdpSocket>(std::move(*socket));
  return net::Receiver(net::StoppableThread([shared](const std::atomic<bool>& stop) { receive_loop(stop, *shared); }),
                       {});
}

}  // namespace tavsrv::hands

// Bit 0 is slot 0 and bit 1 is slot 1. For example, only hand 1 tracked gives mask 2 and returns
// true. Positions are copied even for an untracked hand, and both slots are aged against the same
// now.
extern "C" bool tav_hands_latest(float* left_positions, float* right_positions, uint32_t* mask) {
  using namespace tavsrv::hands;
  const auto now = Clock::now();
  HandSnapshot left, right;
  try {
    left = latest_at(0, now);
    right = latest_at(1, now);
  } catch (...) {
    return false;
  }
  if (left_positions != nullptr) std::memcpy(left_positions, left.positions.data(), sizeof(left.positions));
  if (right_positions != nullptr) std::memcpy(right_positions, right.positions.data(), sizeof(right.positions));
  const uint32_t bits = (left.tracked ? 1u : 0u) | (right.tracked ? 2u : 0u);
  if (mask != nullptr) *mask = bits;
  return bits != 0;
}
