// The headset side of the wire protocol: discovery, tracking at a fixed
// rate, reassembly of video and depth, the push and audio channels, and the
// requests a headset sends (keyframes, hands, log lines, captures).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "access_unit_sink.h"
#include "frame_health.h"
#include "loss_model.h"
#include "net/socket_address.h"
#include "net/stoppable_thread.h"
#include "net/udp_socket.h"
#include "protocol/client_connect.h"
#include "protocol/push_records.h"
#include "sent_pose_log.h"
#include "sim_options.h"
#include "unit_reassembler.h"

namespace headset_sim {

struct ChannelCounts {
  uint64_t tracking_sent = 0;
  uint64_t announces = 0;
  uint64_t settings_pushes = 0;
  uint64_t haptic_commands = 0;
  uint64_t audio_packets = 0;
  uint64_t audio_frames = 0;
  uint64_t audio_sequence_gaps = 0;
  uint64_t malformed_datagrams = 0;
  uint64_t idr_requests_sent = 0;
  uint64_t hand_packets_sent = 0;
  uint64_t log_lines_sent = 0;
  uint64_t captures_sent = 0;
  uint64_t capture_failures = 0;
};

struct ClientReport {
  alignas(8) std::optional<tavsrv::protocol::ServerAnnounce> announce;
  double connect_ms = -1;  // first ClientConnect to announce
  ChannelCounts counts;
  ReassemblyStats video;
  ReassemblyStats depth;
  FrameHealthReport health;
  alignas(8) std::optional<tavsrv::protocol::SettingsPush> last_settings;
  alignas(8) std::optional<tavsrv::protocol::HapticCommand> last_haptic;
};

class HeadsetClient {
 public:
  // Binds the receive ports (9944, 9947, 9948, 9949) and starts their threads.
  // Every head pose sent is also recorded in sent_poses when given.
  HeadsetClient(SimOptions options, AccessUnitSink& sink, SentPoseLog* sent_poses = nullptr);
  ~HeadsetClient();

  // Sends ClientConnect every 250 ms until a ServerAnnounce arrives or the time is up.
  bool connect(std::chrono::milliseconds patience);
  void start_tracking();
  void send_idr_request();
  // With --idr-on-loss: one keyframe request for each unit found lost.
  void answer_losses();
  void send_hands();
  void send_log_lines();
  void send_captures();
  // Runs the session for the configured duration, or until SIGINT or SIGTERM:
  // tracking plus the scheduled requests.
  void run();
  ClientReport finish();

  bool receivers_bound() const { return receivers_bound_; }

 private:
  // One fragment of a video or depth datagram, whatever its header layout.
  struct Fragment {
    uint32_t frame_index;
    uint16_t fragment_index;
    uint16_t fragment_count;
    std::span<const uint8_t> payload;
    bool keyframe = false;
  };
  using FragmentParser = std::optional<Fragment> (*)(std::span<const uint8_t> datagram);
  // Receives one datagram and adds it to reassembler; a complete unit when
  // this fragment finished one. Malformed datagrams are counted.
  std::optional<ReassembledUnit> receive_unit(tavsrv::net::UdpSocket& socket, std::vector<uint8_t>& buffer,
                                              UnitReassembler& reassembler, size_t header_size,
                                              FragmentParser parse);
  void receive_video(const std::atomic<bool>& stop, tavsrv::net::UdpSocket& socket);
  void receive_depth(const std::atomic<bool>& stop, tavsrv::net::UdpSocket& socket);
  void receive_push(const std::atomic<bool>& stop, tavsrv::net::UdpSocket& socket);
  void receive_audio(const std::atomic<bool>& stop, tavsrv::net::UdpSocket& socket);
  void send_tracking(const std::atomic<bool>& stop);
  void start_receiver(uint16_t port, void (HeadsetClient::*body)(const std::atomic<bool>&, tavsrv::net::UdpSocket&));

  SimOptions options_;
  AccessUnitSink& sink_;
  SentPoseLog* sent_poses_;
  std::optional<tavsrv::net::IpAddress> local_;  // every socket's local address; any when none
  tavsrv::net::SocketAddress server_;
  tavsrv::net::UdpSocket control_socket_;  // ClientConnect, tracking, IDR, hands, log lines
  bool receivers_bound_ = true;

  std::mutex mutex_;  // guards report_ and the reassemblers' stats copies
  ClientReport report_;
  UnitReassembler video_;
  UnitReassembler depth_;
  std::optional<uint16_t> last_audio_sequence_;
  // Video only: the loss model drops fragments before anything sees them.
  LossModel loss_;
  FrameHealth health_;
  uint32_t losses_unanswered_ = 0;  // lost units not yet answered with a keyframe request
  uint64_t loss_requests_ = 0;
  std::atomic<uint64_t> tracking_sent_{0};

  std::vector<tavsrv::net::StoppableThread> threads_;
  tavsrv::net::StoppableThread tracking_thread_;
};

}  // namespace headset_sim
