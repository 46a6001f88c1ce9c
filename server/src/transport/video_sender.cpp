/*
 * Splits each encoded access unit into fragments and hands each one, with a copy of one shared
 * header whose per-fragment fields are rewritten, to a DatagramSink with retries. Units of at
 * least kPaceMinFragments fragments are spread evenly over a pace window worked out from fps and
 * an environment fraction. create builds a UDP sink and a steady clock, while the constructor
 * takes any sink and clock so tests can control time. Each send_access_unit takes the next wire
 * index, calls note_unit_start before any fragment and finish_unit after the last one, and these
 * two keep the gap statistics. One packet_ buffer is reused for every fragment of every call.
 */
#include "transport/video_sender.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "diag/console.h"
#include "diag/stage_trace.h"
#include "protocol/wire_constants.h"
#include "util/env.h"

namespace tavsrv::transport {
namespace {

// Milliseconds above which a single start-to-start gap or send duration gets its own log line.
constexpr double kGapReportMs = 50.0;

// The result is negative when to_ns comes before from_ns.
double ms_between(int64_t from_ns, int64_t to_ns) { return double(to_ns - from_ns) / 1e6; }

}  // namespace

double pace_fraction_from_env() {
  const auto text = util::env_text("KEST_PACE_FRACTION");
  const auto value = text ? util::parse_double(*text) : std::nullopt;
  // The text is not trimmed, so " 0.3" falls back to 0.5. NaN fails both comparisons and also
  // falls back, while 0 and 1 are accepted.
  if (!value || !(*value >= 0.0 && *value <= 1.0)) return 0.5;
  return *value;
}

int64_t pace_window_ns(uint32_t fps, double fraction) {
  // For example, at fps 90 the interval is 11,111,111 ns and a fraction of 0.5 gives 5,555,555 ns
  // after truncation. With fps 0 the window is 0, and that turns pacing off.
  const int64_t interval = fps >= 1 ? 1'000'000'000 / int64_t{fps} : 0;
  return static_cast<int64_t>(fraction * double(interval));
}

// A bind failure is returned to the caller, but a failed buffer resize is only logged. The granted
// size is logged because it can differ from the one asked for.
net::Result<std::unique_ptr<VideoSender>> VideoSender::create(const net::SocketAddress& destination, uint32_t fps) {
  auto socket = net::UdpSocket::bind_ephemeral();
  if (!socket) return socket.error();
  if (auto status = socket->set_send_buffer(kVideoSendBuffer); !status)
    diag::complain(fmt::format("[Server] video: set SO_SNDBUF failed: {}", status.error().message()));
  diag::say(fmt::format("[ServerBuild] sndbuf: requested={} actual={}", kVideoSendBuffer, socket->send_buffer_size()));
  const double fraction = pace_fraction_from_env();
  auto sink = std::make_unique<UdpDatagramSink>(std::move(*socket), destination);
  return std::make_unique<VideoSender>(std::move(sink), std::make_unique<SteadyPaceClock>(), fps, fraction);
}

VideoSender::VideoSender(std::unique_ptr<DatagramSink> sink, std::unique_ptr<PaceClock> clock, uint32_t fps,
                         double pace_fraction)
    : sink_(std::move(sink)), clock_(std::move(clock)), pace_window_ns_(pace_window_ns(fps, pace_fraction)) {
  diag::say(fmt::format("[ServerBuild] pacing: fps={} spread={:.1f}ms frac={:.2f} min_packets={} (kest-b4e)", fps,
                        double(pace_window_ns_) / 1e6, pace_fraction, kPaceMinFragments));
  // The summary timer starts at construction, so the first summary comes at least a second after
  // it.
  last_summary_ns_ = clock_->now_ns();
}

void VideoSender::note_unit_start(int64_t start_ns, uint32_t wire_index, int64_t pts, bool keyframe, size_t length,
                                  size_t n) {
  // The first unit has nothing to measure against, so it records no gap.
  if (last_send_start_ns_) {
    const double gap = ms_between(*last_send_start_ns_, start_ns);
    start_gaps_.add(gap);
    if (gap > kGapReportMs)
      diag::say(fmt::format(
          "[ServerBuild] video-gap stage=packetizer-send-start source_frame_index=na wire_frame_index={} PTS={} "
          "previous_event_delta_ms={:.2f} mailbox_replaced=na pixel_pool_dequeue_failed=0 keyframe={} AU_bytes={} "
          "packet_count={} send_duration_ms=na decode_duration_ms=na queue_depth=na hold_count=na",
          wire_index, pts, gap, keyframe, length, n));
  }
  last_send_start_ns_ = start_ns;
}

void VideoSender::finish_unit(int64_t start_ns, uint32_t wire_index, int64_t pts, bool keyframe, size_t length,
                              size_t n) {
  const int64_t end_ns = clock_->now_ns();
  const double send_ms = ms_between(start_ns, end_ns);
  send_durations_.add(send_ms);
  // Summaries need a full second since the last one and at least one recorded gap. Both statistics
  // are cleared together, so send durations build up until a gap exists.
  if (end_ns - last_summary_ns_ >= 1'000'000'000 && !start_gaps_.empty()) {
    diag::say("[ServerBuild] video-gap-summary stage=packetizer-send-start " + start_gaps_.summarise_and_clear());
    diag::say("[ServerBuild] video-gap-summary stage=packetizer-send-duration " +
              send_durations_.summarise_and_clear());
    last_summary_ns_ = end_ns;
  }
  if (send_ms > kGapReportMs)
    diag::say(fmt::format(
        "[ServerBuild] video-gap stage=packetizer-send-end source_frame_index=na wire_frame_index={} PTS={} "
        "previous_event_delta_ms={:.2f} mailbox_replaced=na pixel_pool_dequeue_failed=0 keyframe={} AU_bytes={} "
        "packet_count={} send_duration_ms={:.2f} decode_duration_ms=na queue_depth=na hold_count=na",
        wire_index, pts, send_ms, keyframe, length, n, send_ms));
}

net::Result<UnitSent> VideoSender::send_access_unit(const uint8_t* bytes, size_t length, bool keyframe, int64_t pts,
                                                    const protocol::FrameMetadata& metadata) {
  // The index is used up before the size check, so a refused unit leaves a hole in wire indices.
  // It wraps at 2^32.
  const uint32_t wire_index = frame_counter_++;
  diag::say(fmt::format(
      "[Server] frame-assoc-v2 source_frame_index={} wire_frame_index={} tracking_sequence_used_by_ue={} "
      "tracking_timestamp_used_by_ue={} render_pose_timestamp={} xr_predicted_display_time={} "
      "snapshot_enqueue_timestamp={} encoder_enqueue_timestamp={} pose_record_match={}",
      metadata.source_frame_index, wire_index, metadata.tracking_sequence_used_by_ue,
      metadata.tracking_timestamp_used_by_ue, metadata.render_pose_timestamp, metadata.xr_predicted_display_time,
      metadata.snapshot_enqueue_timestamp, pts, metadata.pose_record_match));
  // A fragment count does not fit its 16-bit field: refuse rather than send a corrupt unit.
  if (length > protocol::kMaxUnitBytes || (length > 0 && bytes == nullptr)) return net::make_error(EMSGSIZE);

  const int64_t start = clock_->now_ns();
  const size_t n = protocol::fragment_count(length);
  note_unit_start(start, wire_index, pts, keyframe, length, n);

  // Requiring window >= n keeps the spacing at least 1 ns. For example, a window of 5,555,555 ns
  // with 30 fragments gives a spacing of 185,185 ns.
  const bool paced = n >= kPaceMinFragments && pace_window_ns_ != 0 && pace_window_ns_ >= int64_t(n);
  const int64_t spacing = paced ? pace_window_ns_ / int64_t(n) : 0;
  // The clock is read again here, after logging, so fragment 0's deadline is base and it never
  // waits.
  const int64_t base = paced ? clock_->now_ns() : 0;

  protocol::VideoFragmentHeader header;
  header.wire_frame_index = wire_index;
  header.fragment_count = static_cast<uint16_t>(n);
  header.pts = pts;
  header.pose_record_match = metadata.pose_record_match;
  header.metadata = metadata;

  uint64_t bytes_sent = 0;
  int64_t paced_ns = 0;  // time spent waiting for pacing deadlines
  for (size_t i = 0; i < n; ++i) {
    if (paced) {
      const int64_t deadline = base + spacing * int64_t(i);
      const int64_t before = clock_->now_ns();
      // Deadlines closer than 200,000 ns are not slept for. With 185,185 ns spacing and fast
      // sends, fragment 1 goes at once and fragment 2, 370,370 ns out, sleeps, so waits fall on
      // about every other fragment.
      if (deadline - before >= kPaceMinSleepNs) {
        clock_->sleep_until_ns(deadline);
        // This measures the time actually elapsed, so any oversleep is counted too.
        paced_ns += clock_->now_ns() - before;
      }
    }
    const size_t offset = i * protocol::kFragmentPayload;
    // The inner min stops length - offset from underflowing when offset passes length, and gives 0
    // in that case. Every fragment carries a full kFragmentPayload except the last, which gets the
    // remainder.
    const size_t payload = std::min(protocol::kFragmentPayload, length - std::min(length, offset));
    header.fragment_index = static_cast<uint16_t>(i);
    header.payload_length = static_cast<uint16_t>(payload);
    header.flags = static_cast<uint8_t>((keyframe ? protocol::kVideoFlagKeyframe : 0) |
                                        (i + 1 == n ? protocol::kVideoFlagLast : 0));
    // The first kVideoHeaderSize bytes of the header object become the wire header, so the wire
    // layout follows the struct's memory layout.
    std::memcpy(packet_.data(), &header, protocol::kVideoHeaderSize);
    if (payload > 0) std::memcpy(packet_.data() + protocol::kVideoHeaderSize, bytes + offset, payload);
    const size_t datagram = protocol::kVideoHeaderSize + payload;

    const SendAttempt attempt = send_with_retries(*sink_, std::span(packet_.data(), datagram));
    // Failed ends the unit partway through: fragments already sent stay sent and finish_unit is
    // skipped for it. GivenUp drops only this fragment and the loop goes on.
    if (attempt.verdict == SendVerdict::Failed) return attempt.error;
    if (attempt.verdict == SendVerdict::GivenUp)
      diag::complain(fmt::format("[Server] video: ENOBUFS persisted, dropping fragment {}/{}", i, n));
    // The count includes header bytes, and also fragments dropped after GivenUp.
    bytes_sent += datagram;
  }
  finish_unit(start, wire_index, pts, keyframe, length, n);
  if (diag::stage_trace_enabled()) {
    diag::stage_trace_value(metadata.source_frame_index, "pace_wait_ns", paced_ns);
    diag::stage_trace_value(metadata.source_frame_index, "fragments", int64_t(n));
  }
  return UnitSent{wire_index, bytes_sent};
}

}  // namespace tavsrv::transport
