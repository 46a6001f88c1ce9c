// Audio towards the headset: blocks of interleaved 16-bit PCM cut into
// packets of at most 240 frames, sent from one long-lived socket.
#include <algorithm>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "discovery/client_address.h"
#include "ffi/pipeline_counters.h"
#include "net/udp_socket.h"
#include "protocol/audio_packet.h"
#include "tav/tav_server.h"

namespace {

using namespace tavsrv;

struct AudioSenderState {
  std::mutex mutex;
  std::optional<net::UdpSocket> socket;
  uint16_t sequence = 0;
  std::vector<uint8_t> packet;
};

AudioSenderState& audio_state() {
  static AudioSenderState state;
  return state;
}

}  // namespace

extern "C" int32_t tav_audio_push(const int16_t* samples, uint32_t frames, uint32_t sample_rate, uint32_t channels) {
  // Channel counts whose packet would not fit one datagram are refused.
  if (samples == nullptr || frames == 0 || channels == 0 || channels > protocol::kAudioMaxChannels) return 0;
  const auto client = discovery::client_address();
  if (!client) return 0;
  try {
    AudioSenderState& state = audio_state();
    std::lock_guard lock(state.mutex);
    if (!state.socket) {
      auto socket = net::UdpSocket::bind_ephemeral();
      if (!socket) return 0;
      state.socket.emplace(std::move(*socket));
      state.sequence = 0;
    }
    const net::SocketAddress destination(*client, protocol::kAudioPort);
    const uint64_t total = uint64_t{frames} * channels;
    const uint64_t per_packet = uint64_t{protocol::kAudioFramesPerPacket} * channels;
    for (uint64_t offset = 0; offset < total;) {
      const uint64_t n = std::min(per_packet, total - offset);
      protocol::encode_audio_packet(state.sequence++, sample_rate, static_cast<uint16_t>(channels),
                                    std::span(samples + offset, static_cast<size_t>(n)), state.packet);
      // A lost packet is a short click, not an error.
      if (state.socket->send_to(state.packet, destination)) ffi::pipeline_counters().audio_packets_sent.fetch_add(1);
      offset += n;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}
