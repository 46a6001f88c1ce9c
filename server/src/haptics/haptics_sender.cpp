// Haptic pulses towards the headset, one datagram from a fresh socket per call.
#include "discovery/client_address.h"
#include "net/udp_socket.h"
#include "protocol/push_records.h"
#include "tav/tav_server.h"

namespace {
// Declared ahead so the C entry point can precede the definition.
bool send_haptic(uint8_t hand, float amplitude, float duration_ms, float frequency_hz);
}  // namespace

// Returns false when no client is known, no socket opens, the send fails or comes up short, or
// anything throws.
extern "C" bool tav_haptics(uint8_t hand, float amplitude, float duration_ms, float frequency_hz) {
  try {
    return send_haptic(hand, amplitude, duration_ms, frequency_hz);
  } catch (...) {
    return false;
  }
}

namespace {
bool send_haptic(uint8_t hand, float amplitude, float duration_ms, float frequency_hz) {
  using namespace tavsrv;
  const auto client = discovery::client_address();
  if (!client) return false;
  auto socket = net::UdpSocket::bind_ephemeral();
  if (!socket) return false;
  const auto bytes = protocol::encode_haptic_command(protocol::make_haptic_command(hand, amplitude, duration_ms, frequency_hz));
  auto sent = socket->send_to(bytes, net::SocketAddress(*client, protocol::kPushPort));
  // Succeeds only when the whole encoded datagram was sent in one call.
  return sent.ok() && *sent == bytes.size();
}
}  // namespace
