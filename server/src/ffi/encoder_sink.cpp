/*
 * Receives each encoded access unit from the encoder's output callback, takes its metadata out of
 * the ring by token and sends it through the current video sender. Units whose metadata is missing
 * or not pose-matched are counted and dropped before sending. Before each send the sink checks the
 * shared slot for a sender put there by the connection thread; after a swap, units are skipped
 * until a keyframe. Counters, gap lines and trace marks are updated along the way.
 */
#include "ffi/encoder_sink.h"

#include <fmt/format.h>

#include "diag/console.h"
#include "diag/stage_trace.h"
#include "ffi/pipeline_counters.h"

namespace tavsrv::ffi {
namespace {

constexpr uint64_t kRenderPoseLineEvery = 100;

}  // namespace

EncoderSink::EncoderSink(std::unique_ptr<transport::VideoSender> sender, std::shared_ptr<MetadataRing> ring,
                         bool frame_assoc_diag, GapWindow::Output gap_output,
                         std::shared_ptr<SenderSlot> newer_senders)
    : sender_(std::move(sender)),
      newer_senders_(std::move(newer_senders)),
      ring_(std::move(ring)),
      frame_assoc_diag_(frame_assoc_diag),
      output_gaps_("videotoolbox-output-callback", std::move(gap_output)) {}

void EncoderSink::operator()(const uint8_t* bytes, size_t length, bool keyframe, uint64_t pts_ns, uint64_t token) {
  diag::stage_trace_mark(token, "callback");
  const auto pts = static_cast<int64_t>(pts_ns);
  note_counters(keyframe);
  // take removes the entry, so a token delivered twice finds nothing the second time and is
  // dropped as missing.
  const std::optional<RingEntry> entry = ring_->take(token);
  log_association(token, pts, entry);
  // The gap is measured for every callback, including units dropped below; the frame index shows
  // as na when no metadata was found.
  output_gaps_.note(Clock::now(), fmt::format("source_frame_index={} PTS={} keyframe={} AU_bytes={}",
                                              entry ? fmt::to_string(token) : std::string("na"), pts, keyframe ? 1 : 0,
                                              length));
  PipelineCounters& c = pipeline_counters();
  if (!entry) {
    c.metadata_token_missing.fetch_add(1);
    diag::complain(fmt::format(
        "[Server] frame-drop-v2 source_frame_index=na wire_frame_index=na stage=vt_callback "
        "reason=metadata_token_missing metadata_valid=na encode_status=na callback_status=ok keyframe={} pts={} "
        "token_valid=0",
        keyframe ? 1 : 0, pts));
    return;
  }
  // A found entry is still dropped unless its pose record matched exactly (value 1); it shares the
  // missing-token counter.
  if (entry->metadata.pose_record_match != 1) {
    c.metadata_token_missing.fetch_add(1);
    diag::complain(fmt::format(
        "[Server] frame-drop-v2 source_frame_index={} wire_frame_index=na stage=vt_callback reason=metadata_invalid "
        "metadata_valid=0 encode_status=na callback_status=ok keyframe={} pts={} token_valid=0",
        token, keyframe ? 1 : 0, pts));
    return;
  }
  send(bytes, length, keyframe, pts, *entry);
}

void EncoderSink::note_counters(bool keyframe) {
  PipelineCounters& c = pipeline_counters();
  c.vt_callback.fetch_add(1);
  (keyframe ? c.vt_callback_keyframes : c.vt_callback_pframes).fetch_add(1);
  const auto now = Clock::now();
  // The first callback always writes the counters line; later ones at most once per second.
  if (!last_counters_line_ || now - *last_counters_line_ >= std::chrono::seconds(1)) {
    last_counters_line_ = now;
    diag::say(pipeline_counters_line());
  }
}

void EncoderSink::log_association(uint64_t token, int64_t pts, const std::optional<RingEntry>& entry) const {
  if (!frame_assoc_diag_) return;
  if (entry) {
    diag::say(fmt::format(
        "[ServerBuild] frame-assoc source_frame_index={} au_cb={} submit_pts={} pts_delta_ns={} "
        "pose_sequence_encoded={} pose_q_match=1",
        token, pts, entry->submit_pts, pts - entry->submit_pts, entry->metadata.tracking_sequence_used_by_ue));
  } else {
    diag::say(fmt::format("[ServerBuild] frame-assoc au_cb={} submit_pts=none pts_delta_ns=none pose_q_match=0", pts));
  }
}

void EncoderSink::send(const uint8_t* bytes, size_t length, bool keyframe, int64_t pts, const RingEntry& entry) {
  const protocol::FrameMetadata& m = entry.metadata;
  // Counted before the sender checks, so the line appears on units 0, 100, 200 and so on even
  // while no sender exists or a keyframe is awaited.
  if (units_sent_ % kRenderPoseLineEvery == 0) {
    diag::say(fmt::format(
        "[ServerBuild] kest-3a au_cb render_pose: pts={} kf={} pos=({:.3f},{:.3f},{:.3f}) "
        "quat=({:.3f},{:.3f},{:.3f},{:.3f}) au_bytes={}",
        pts, keyframe ? 1 : 0, m.render_position[0], m.render_position[1], m.render_position[2],
        m.render_orientation[0], m.render_orientation[1], m.render_orientation[2], m.render_orientation[3], length));
  }
  ++units_sent_;
  // Checked before the null test, so a sink built without a sender can start sending once one is
  // placed in the slot.
  take_newer_sender();
  if (!sender_) return;
  // After a swap every non-keyframe is dropped until the first keyframe, which clears the wait.
  if (awaiting_keyframe_ && !keyframe) return;
  awaiting_keyframe_ = false;
  const auto start = Clock::now();
  const auto result = sender_->send_access_unit(bytes, length, keyframe, pts, m);
  // On a send error no counters move and the trace gets no sent mark.
  if (!result) {
    diag::complain(fmt::format("[Server] ffi: send_access_unit error: {}", result.error().message()));
    return;
  }
  diag::stage_trace_mark(m.source_frame_index, "sent");
  PipelineCounters& c = pipeline_counters();
  const auto sent = Clock::now();
  c.send_ms.add(std::chrono::duration<double, std::milli>(sent - start).count());
  // The runtime stamps the frame's submission on the same steady clock.
  if (m.snapshot_enqueue_timestamp > 0) {
    const int64_t sent_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sent.time_since_epoch()).count();
    // Skips a stamp later than now so the sample is never negative; e.g. stamp 1000000000 ns and
    // sent_ns 1004500000 add 4.5 ms.
    if (sent_ns >= m.snapshot_enqueue_timestamp)
      c.submit_to_sent_ms.add(double(sent_ns - m.snapshot_enqueue_timestamp) / 1e6);
  }
  c.video_bytes_sent.fetch_add(length);
  c.packetized.fetch_add(1);
  c.udp_frames_sent.fetch_add(1);
}

void EncoderSink::take_newer_sender() {
  if (!newer_senders_) return;
  std::unique_ptr<transport::VideoSender> newer;
  {
    std::lock_guard lock(newer_senders_->mutex);
    // Moving the pointer out empties the slot, so each installed sender is taken once; the lock
    // covers only this move.
    newer = std::move(newer_senders_->content);
  }
  if (!newer) return;
  // The old sender is destroyed here, so the previous client receives nothing more.
  sender_ = std::move(newer);
  awaiting_keyframe_ = true;
  diag::say("[Server] ffi: video follows the new client from its first keyframe");
}

}  // namespace tavsrv::ffi
