/*
 * Plays the headset side of a streaming session against a server. It announces itself on the
 * discovery port and streams tracking poses at a fixed rate. It receives video, depth, settings
 * and haptic pushes, and audio, each on its own thread with its own UDP socket. Video and depth
 * datagrams are parsed into fragments and reassembled into units handed to an access-unit sink.
 * Video fragments also pass a loss model and feed a frame health tracker whose losses can trigger
 * keyframe requests. Counters, reassemblers, health and loss state are shared under mutex_. The
 * expected order is construct, connect, run, then finish, which stops every thread and assembles
 * the report.
 */
#include "headset_client.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "controller_script.h"
#include "stop_signal.h"
#include "net/tcp_socket.h"
#include "protocol/audio_packet.h"
#include "protocol/capture_header.h"
#include "protocol/depth_fragment.h"
#include "protocol/hand_packet.h"
#include "protocol/idr_request.h"
#include "protocol/tracking_packet.h"
#include "protocol/video_fragment.h"
#include "protocol/wire_constants.h"

namespace headset_sim {

using namespace tavsrv;

namespace {

// Tracking timestamps use nanoseconds on the same Clock as the receipt times, so the two compare
// directly.
int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// An ephemeral port on the local address (any when none).
net::UdpSocket must_bind_ephemeral(const std::optional<net::IpAddress>& local) {
  // Port 0 lets the system pick a free port; the receive timeout makes recv_from return
  // periodically, so loops can check their stop flag.
  auto socket = net::UdpSocket::bind(net::SocketAddress(local.value_or(net::IpAddress::v4_any()), 0), false);
  if (!socket) throw std::system_error(socket.error(), "headset-sim: cannot create a UDP socket");
  (void)socket->set_recv_timeout(net::kReceivePoll);
  return std::move(*socket);
}

}  // namespace

HeadsetClient::HeadsetClient(SimOptions options, AccessUnitSink& sink, SentPoseLog* sent_poses)
    : options_(std::move(options)),
      sink_(sink),
      sent_poses_(sent_poses),
      local_(options_.local_address.empty() ? std::nullopt : net::IpAddress::parse(options_.local_address)),
      control_socket_(must_bind_ephemeral(local_)),
      loss_(options_.loss.percent, options_.loss.seed),
      health_(options_.loss.refresh_period) {
  // The server must be a numeric address. Its port stays 0 because every send builds an address
  // with its own port.
  const auto ip = net::IpAddress::parse(options_.server);
  if (!ip) throw std::invalid_argument("headset-sim: not an IP address: " + options_.server);
  server_ = net::SocketAddress(*ip, 0);
  // The four receivers start at construction, so datagrams arriving before run are already taken
  // in.
  start_receiver(protocol::kVideoPort, &HeadsetClient::receive_video);
  start_receiver(protocol::kDepthPort, &HeadsetClient::receive_depth);
  start_receiver(protocol::kPushPort, &HeadsetClient::receive_push);
  start_receiver(protocol::kAudioPort, &HeadsetClient::receive_audio);
}

// The tracking thread is stopped before the receiver threads are destroyed.
HeadsetClient::~HeadsetClient() {
  tracking_thread_.stop();
  threads_.clear();
}

void HeadsetClient::start_receiver(uint16_t port,
                                   void (HeadsetClient::*body)(const std::atomic<bool>&, net::UdpSocket&)) {
  auto socket = net::bind_reusable_udp(net::SocketAddress(local_.value_or(net::IpAddress::v4_any()), port),
                                      net::kReceivePoll);
  // A port that cannot be bound is reported and marks receivers_bound_ false; the other receivers
  // still start.
  if (!socket) {
    std::fprintf(stderr, "headset-sim: cannot bind UDP %u: %s\n", port, socket.error().message().c_str());
    receivers_bound_ = false;
    return;
  }
  // A keyframe arrives as a burst of datagrams; while the receiving thread
  // waits for a busy core, the kernel must hold the whole burst.
  constexpr int kReceiveBufferBytes = 4 << 20;
  if (!socket->set_receive_buffer(kReceiveBufferBytes)) {
    std::fprintf(stderr, "headset-sim: UDP %u keeps the default receive buffer\n", port);
  }
  // The socket moves into a shared_ptr captured by the thread's lambda, so it lives as long as
  // that thread needs it.
  auto shared = std::make_shared<net::UdpSocket>(std::move(*socket));
  // body is a member-function pointer, so one launcher serves all four receive loops.
  threads_.emplace_back([this, shared, body](const std::atomic<bool>& stop) { (this->*body)(stop, *shared); });
}

bool HeadsetClient::connect(std::chrono::milliseconds patience) {
  const auto request = protocol::encode_client_connect();
  const net::SocketAddress to(server_.ip(), protocol::kDiscoveryPort);
  const auto start = Clock::now();
  std::array<uint8_t, 128> buffer{};
  // The connect request is resent every 250 ms until an announce comes back; patience is checked
  // only between resends.
  while (Clock::now() - start < patience) {
    (void)control_socket_.send_to(request, to);
    const auto resend_at = Clock::now() + std::chrono::milliseconds(250);
    while (Clock::now() < resend_at) {
      auto got = control_socket_.recv_from(buffer);
      // A receive poll timeout just retries until the resend moment.
      if (!got) continue;
      const auto announce = protocol::parse_server_announce(std::span(buffer.data(), got->length));
      if (!announce) {
        std::lock_guard lock(mutex_);
        ++report_.counts.malformed_datagrams;
        continue;
      }
      std::lock_guard lock(mutex_);
      // The first valid announce ends the call; connect_ms is measured from the first request.
      report_.announce = *announce;
      ++report_.counts.announces;
      report_.connect_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      return true;
    }
  }
  return false;
}

void HeadsetClient::start_tracking() {
  tracking_thread_ = net::StoppableThread([this](const std::atomic<bool>& stop) { send_tracking(stop); });
}

void HeadsetClient::send_tracking(const std::atomic<bool>& stop) {
  auto socket = must_bind_ephemeral(local_);
  const net::SocketAddress to(server_.ip(), protocol::kTrackingPort);
  // At 90 Hz the period is about 11.1 ms.
  const auto period = std::chrono::duration<double>(1.0 / options_.tracking_hz);
  const auto start = Clock::now();
  if (sent_poses_ != nullptr)
    sent_poses_->set_motion_origin(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
  auto next = start;
  while (!stop.load()) {
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    const HeadSample head = options_.motion.at(t);
    protocol::TrackingPacket p;
    p.timestamp_ns = steady_ns();
    for (int i = 0; i < 3; ++i) {
      p.head_position[i] = head.position[i];
      p.angular_velocity[i] = head.angular_velocity[i];
      p.linear_velocity[i] = head.linear_velocity[i];
    }
    for (int i = 0; i < 4; ++i) {
      p.head_orientation[i] = head.orientation[i];
      p.left_fov[i] = options_.left_fov[i];
      p.right_fov[i] = options_.right_fov[i];
    }
    p.ipd_m = options_.ipd_m;
    if (options_.controllers) {
      fill_controllers(t, head, &p);
    } else {
      clear_controllers(&p);
    }
    std::array<uint8_t, sizeof(p)> bytes{};
    std::memcpy(bytes.data(), &p, sizeof(p));
    // Poses in the gap are still recorded but not sent: a gap starting at 5 s with length 2 s
    // suppresses sends for t in [5, 7).
    const bool in_gap = t >= options_.tracking_gap_start_s && t < options_.tracking_gap_start_s + options_.tracking_gap_s;
    if (sent_poses_ != nullptr) sent_poses_->record(p.timestamp_ns, head);
    // Only sends that succeed are counted.
    if (!in_gap && socket.send_to(bytes, to)) tracking_sent_.fetch_add(1);
    // Advancing next by whole periods rather than from now keeps the rate without drift; after a
    // stall the loop sends back to back until it has caught up.
    next += std::chrono::duration_cast<Clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
}

std::optional<ReassembledUnit> HeadsetClient::receive_unit(net::UdpSocket& socket, std::vector<uint8_t>& buffer,
                                                          UnitReassembler& reassembler, size_t header_size,
                                                          FragmentParser parse) {
  auto got = socket.recv_from(buffer);
  // Receiving and parsing happen before the lock, which then covers counters, the loss model,
  // health and the reassembler.
  if (!got) return std::nullopt;
  const auto fragment = parse(std::span<const uint8_t>(buffer.data(), got->length));
  std::lock_guard lock(mutex_);
  if (!fragment) {
    ++report_.counts.malformed_datagrams;
    return std::nullopt;
  }
  // The reassembler's identity tells video from depth; only video goes through the loss model and
  // frame health.
  const bool video = &reassembler == &video_;
  const auto now = Clock::now();
  if (video) {
    // A dropped fragment is discarded before health and reassembly see it, as if it never arrived.
    if (loss_.drop()) return std::nullopt;
    // Losses found here only accumulate; answer_losses sends the requests outside the lock.
    losses_unanswered_ += health_.on_fragment(fragment->frame_index, fragment->keyframe, now);
  }
  // The first header_size bytes of this datagram are passed with the payload, so the completed
  // unit carries a header to read its fields from.
  auto unit = reassembler.add(fragment->frame_index, fragment->fragment_index, fragment->fragment_count,
                              std::span(buffer.data(), header_size), fragment->payload, now);
  // A completed unit marks its frame complete for the health report.
  if (video && unit) health_.on_complete(unit->frame_index);
  return unit;
}

void HeadsetClient::receive_video(const std::atomic<bool>& stop, net::UdpSocket& socket) {
  std::vector<uint8_t> buffer(2048);
  const FragmentParser parse = [](std::span<const uint8_t> datagram) -> std::optional<Fragment> {
    const auto view = protocol::parse_video_fragment(datagram);
    if (!view) return std::nullopt;
    return Fragment{view->header.wire_frame_index, view->header.fragment_index, view->header.fragment_count,
                    view->payload, (view->header.flags & protocol::kVideoFlagKeyframe) != 0};
  };
  while (!stop.load()) {
    auto unit = receive_unit(socket, buffer, video_, protocol::kVideoHeaderSize, parse);
    // Called on every pass, including receive timeouts, so requests go out without waiting for the
    // next datagram.
    if (options_.loss.idr_on_loss) answer_losses();
    if (!unit) continue;
    protocol::VideoFragmentHeader first;
    // The header is copied out of the byte buffer into the struct rather than cast, so the
    // buffer's alignment does not matter.
    std::memcpy(&first, unit->header.data(), sizeof(first));
    VideoUnit out;
    out.wire_frame_index = unit->frame_index;
    out.pts = first.pts;
    out.keyframe = (first.flags & protocol::kVideoFlagKeyframe) != 0;
    out.metadata = first.metadata;
    out.bytes = std::move(unit->bytes);
    out.first_fragment = unit->first_arrival;
    out.completed = unit->completed;
    // The sink runs on this receiving thread without the lock held.
    sink_.on_video_unit(out);
  }
}

void HeadsetClient::receive_depth(const std::atomic<bool>& stop, net::UdpSocket& socket) {
  std::vector<uint8_t> buffer(2048);
  const FragmentParser parse = [](std::span<const uint8_t> datagram) -> std::optional<Fragment> {
    const auto view = protocol::parse_depth_fragment(datagram);
    if (!view) return std::nullopt;
    // Depth fragments set no keyframe flag.
    return Fragment{view->header.depth_frame_index, view->header.fragment_index, view->header.fragment_count,
                    view->payload};
  };
  while (!stop.load()) {
    auto unit = receive_unit(socket, buffer, depth_, protocol::kDepthHeaderSize, parse);
    if (!unit) continue;
    protocol::DepthFragmentHeader first;
    std::memcpy(&first, unit->header.data(), sizeof(first));
    DepthUnit out;
    out.depth_frame_index = unit->frame_index;
    out.pts = first.pts;
    out.source_frame_index = first.source_frame_index;
    out.width = first.width;
    out.height = first.height;
    out.bytes = std::move(unit->bytes);
    sink_.on_depth_unit(out);
  }
}

void HeadsetClient::receive_push(const std::atomic<bool>& stop, net::UdpSocket& socket) {
  std::array<uint8_t, 256> buffer{};
  while (!stop.load()) {
    auto got = socket.recv_from(buffer);
    if (!got) continue;
    const std::span datagram(buffer.data(), got->length);
    std::lock_guard lock(mutex_);
    // A datagram is tried as a settings push first, then as a haptic command; anything else counts
    // as malformed.
    if (auto push = protocol::parse_settings_push(datagram)) {
      ++report_.counts.settings_pushes;
      report_.last_settings = *push;
      if (!options_.quiet)
        std::printf("headset-sim: settings push fovea=(%.2f,%.2f) plane_m=%.2f fifo=%u warp=%u input=%u\n",
                    push->fovea_k, push->fovea_aux, push->plane_m, push->dequeue_fifo, push->pos_timewarp,
                    push->input_mode);
    } else if (auto haptic = protocol::parse_haptic_command(datagram)) {
      ++report_.counts.haptic_commands;
      report_.last_haptic = *haptic;
    } else {
      ++report_.counts.malformed_datagrams;
    }
  }
}

void HeadsetClient::receive_audio(const std::atomic<bool>& stop, net::UdpSocket& socket) {
  std::vector<uint8_t> buffer(65536);
  while (!stop.load()) {
    auto got = socket.recv_from(buffer);
    if (!got) continue;
    const auto packet = protocol::parse_audio_packet(std::span(buffer.data(), got->length));
    std::lock_guard lock(mutex_);
    if (!packet) {
      ++report_.counts.malformed_datagrams;
      continue;
    }
    ++report_.counts.audio_packets;
    report_.counts.audio_frames += packet->header.frames;
    // The 16-bit sequence wraps, so after 65535 the expected value is 0. Any mismatch, whether a
    // skip or a reordering, counts as one gap whatever its size.
    if (last_audio_sequence_ && uint16_t(*last_audio_sequence_ + 1) != packet->header.sequence)
      ++report_.counts.audio_sequence_gaps;
    last_audio_sequence_ = packet->header.sequence;
  }
}

void HeadsetClient::send_idr_request() {
  // Counted only when the send succeeds.
  if (control_socket_.send_to(protocol::encode_idr_request(), net::SocketAddress(server_.ip(), protocol::kControlPort))) {
    std::lock_guard lock(mutex_);
    ++report_.counts.idr_requests_sent;
  }
}

void HeadsetClient::answer_losses() {
  uint32_t lost = 0;
  {
    std::lock_guard lock(mutex_);
    // The pending count is taken and cleared under the lock, but the requests are sent after it is
    // released, because send_idr_request locks mutex_ itself and a std::mutex is not recursive.
    lost = std::exchange(losses_unanswered_, 0);
    loss_requests_ += lost;
  }
  // One request goes out per lost unit: three units lost since the last pass send three requests.
  for (uint32_t i = 0; i < lost; ++i) send_idr_request();
}

void HeadsetClient::send_hands() {
  // t is seconds since the clock's epoch, used only to make the hands move.
  const double t = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
  for (uint8_t hand = 0; hand < 2; ++hand) {
    protocol::HandPacket packet;
    packet.hand = hand;
    packet.tracked = true;
    for (size_t j = 0; j < protocol::kHandJoints; ++j)
      packet.positions[j] = {hand == 0 ? -0.2f : 0.2f, 1.2f + 0.01f * float(j), -0.3f + 0.01f * float(std::sin(t))};
    if (control_socket_.send_to(protocol::encode_hand_packet(packet), net::SocketAddress(server_.ip(), protocol::kHandsPort))) {
      std::lock_guard lock(mutex_);
      ++report_.counts.hand_packets_sent;
    }
  }
}

void HeadsetClient::send_log_lines() {
  for (const auto& line : options_.log_lines) {
    // Each line goes out as one datagram of its bytes, with no terminator added.
    const std::span bytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    if (control_socket_.send_to(bytes, net::SocketAddress(server_.ip(), protocol::kClientLogPort))) {
      std::lock_guard lock(mutex_);
      ++report_.counts.log_lines_sent;
    }
  }
}

void HeadsetClient::send_captures() {
  uint64_t id = 1;
  for (const auto& capture : options_.captures) {
    std::ifstream file(capture.path, std::ios::binary);
    // The whole file is read into memory.
    std::vector<uint8_t> payload((std::istreambuf_iterator<char>(file)), {});
    bool ok = file.good() || file.eof();
    // The capture fails when the stream is in error, or when the payload is empty or larger than
    // kCaptureMaxPayload.
    ok = ok && !payload.empty() && payload.size() <= protocol::kCaptureMaxPayload;
    if (ok) {
      // Each capture gets its own TCP connection to the capture port.
      auto stream = net::TcpStream::connect(net::SocketAddress(server_.ip(), protocol::kCapturePort), local_);
      ok = stream.ok();
      if (ok) {
        // ids start at 1 and advance only for captures whose connection succeeded.
        const auto header = protocol::encode_capture_header({capture.kind, id++, static_cast<uint32_t>(payload.size())});
        ok = stream->write_all(header).ok() && stream->write_all(payload).ok();
      }
    }
    std::lock_guard lock(mutex_);
    // Every capture is counted once, as sent or as failed.
    ++(ok ? report_.counts.captures_sent : report_.counts.capture_failures);
  }
}

void HeadsetClient::run() {
  // Tracking starts first. Log lines and captures are sent before the timed loop, so duration_s
  // counts from after the captures finish.
  start_tracking();
  send_log_lines();
  send_captures();
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.duration_s));
  const bool idr_on = options_.idr_every_s > 0;
  const bool hands_on = options_.hands_hz > 0;
  // Both schedules begin at start, so the first IDR request and hand packets go out on the first
  // pass.
  auto next_idr = start;
  auto next_hands = start;
  auto next_progress = start + std::chrono::seconds(1);
  while (Clock::now() < end && !stop_requested()) {
    const auto now = Clock::now();
    if (idr_on && now >= next_idr) {
      send_idr_request();
      // Advancing from the previous target keeps the cadence: with idr_every_s 2, requests go out
      // at 0, 2 and 4 s after start.
      next_idr += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.idr_every_s));
    }
    if (hands_on && now >= next_hands) {
      send_hands();
      next_hands += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options_.hands_hz));
    }
    if (!options_.quiet && now >= next_progress) {
      std::lock_guard lock(mutex_);
      std::printf("headset-sim: %.0fs video units %llu lost %llu, depth %llu, tracking sent %llu\n",
                  std::chrono::duration<double>(now - start).count(),
                  static_cast<unsigned long long>(video_.stats().units_completed),
                  static_cast<unsigned long long>(video_.stats().units_lost),
                  static_cast<unsigned long long>(depth_.stats().units_completed),
                  static_cast<unsigned long long>(tracking_sent_.load()));
      std::fflush(stdout);
      next_progress += std::chrono::seconds(1);
    }
    // The 2 ms sleep bounds how late a scheduled send can be.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ClientReport HeadsetClient::finish() {
  // All threads are asked to stop before any is joined, so their receive timeouts run out together
  // rather than one after another.
  tracking_thread_.request_stop();
  for (auto& thread : threads_) thread.request_stop();
  tracking_thread_.stop();
  for (auto& thread : threads_) thread.stop();
  std::lock_guard lock(mutex_);
  // The reassemblers are finished only after every receiver thread has ended, so no fragment can
  // arrive meanwhile.
  video_.finish();
  depth_.finish();
  ClientReport report = report_;
  report.counts.tracking_sent = tracking_sent_.load();
  report.video = video_.stats();
  report.depth = depth_.stats();
  report.health = health_.report();
  // Dropped fragments and keyframe requests are kept by the client, not the health tracker, and
  // are filled in here.
  report.health.fragments_dropped = loss_.dropped();
  report.health.keyframe_requests = loss_requests_;
  return report;
}

}  // namespace headset_sim
