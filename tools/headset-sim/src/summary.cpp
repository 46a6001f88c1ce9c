/*
 * Renders a finished run's Summary two ways: summary_text gives readable lines and summary_json
 * gives one JSON object, each built by concatenating printf-formatted pieces. Both read the client
 * report and the stream-stats snapshot, and add the decode and pose-at-display sections only when
 * those reports are present. Small helpers format one distribution, the reassembly counters, a
 * decode report or a pose report, so each section's text and JSON forms sit side by side.
 */
#include "summary.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace headset_sim {
namespace {

// Formats into a fixed 512-byte stack buffer, and snprintf truncates anything longer. Long output
// is therefore built from several format() calls joined as strings.
std::string format(const char* fmt, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer), fmt, args...);
  return buffer;
}

std::string distribution_text(const Distribution& d, const char* unit = "ms") {
  // An empty distribution prints n/a rather than zeros, so a metric with no samples is not
  // mistaken for a measured zero.
  if (d.n == 0) return "n/a";
  // The unit is printed once, after the mean, and the percentiles and max share it, e.g. "mean
  // 11.20 ms, p50 11.00, p95 14.50, max 20.10 (n=900)".
  return format("mean %.2f %s, p50 %.2f, p95 %.2f, max %.2f (n=%" PRIu64 ")", d.mean, unit, d.p50, d.p95, d.max, d.n);
}

// Unlike the text form, the JSON form always writes all five fields, with zeros for an empty
// distribution, so scripts see a fixed shape.
std::string distribution_json(const Distribution& d) {
  return format("{\"n\": %" PRIu64 ", \"mean\": %.4f, \"p50\": %.4f, \"p95\": %.4f, \"max\": %.4f}", d.n, d.mean, d.p50,
                d.p95, d.max);
}

std::string reassembly_json(const ReassemblyStats& s) {
  // One flat object holding every ReassemblyStats counter; summary_json embeds it through %s for
  // both the video and the depth reassembler.
  return format(
      "{\"units_completed\": %" PRIu64 ", \"units_lost\": %" PRIu64 ", \"fragments\": %" PRIu64
      ", \"duplicate_fragments\": %" PRIu64 ", \"reordered_fragments\": %" PRIu64 ", \"late_fragments\": %" PRIu64
      ", \"inconsistent_fragments\": %" PRIu64 ", \"restarts\": %" PRIu64 "}",
      s.units_completed, s.units_lost, s.fragments, s.duplicate_fragments, s.reordered_fragments, s.late_fragments,
      s.inconsistent_fragments, s.restarts);
}

std::string decode_text(const DecodeReport& d) {
  // queue_overflows is labelled "not decoded (backlog)" here and "not_decoded" in the JSON.
  std::string out = format("  decoded: %" PRIu64 " pictures (%" PRIu64 " keyframes) %dx%d %d-bit, %" PRIu64
                           " decode errors, %" PRIu64 " units with bad metadata, %" PRIu64 " not decoded (backlog)\n",
                           d.decoded, d.keyframes_decoded, d.width, d.height, d.bit_depth, d.decode_errors,
                           d.metadata_errors, d.queue_overflows);
  out += "  decode time: " + distribution_text(d.decode_ms) + "\n";
  out += format("  receipt to decoded (%d decoder threads): ", d.decode_threads) +
         distribution_text(d.receipt_to_decoded_ms) + "\n";
  out += "  motion to decoded picture: " + distribution_text(d.motion_to_decoded_ms) + "\n";
  // The PNG line appears only when a PNG write was attempted, that is, when at least one write
  // succeeded or failed.
  if (d.pngs_written + d.png_failures > 0)
    out += format("  PNG pictures: %" PRIu64 " written, %" PRIu64 " failed\n", d.pngs_written, d.png_failures);
  for (const auto& p : d.problems) out += "  problem: " + p + "\n";
  return out;
}

std::string decode_json(const DecodeReport& d) {
  // Produces a keyed member of the enclosing object rather than a standalone value: it begins with
  // the key and ends with "}," and a newline, so summary_json can splice it between other members.
  return format("  \"decode\": {\"decoded\": %" PRIu64 ", \"keyframes\": %" PRIu64 ", \"width\": %d, \"height\": %d, "
                "\"bit_depth\": %d, \"decode_errors\": %" PRIu64 ", \"metadata_errors\": %" PRIu64
                ", \"not_decoded\": %" PRIu64 ", \"pngs_written\": %" PRIu64 ", \"png_failures\": %" PRIu64
                ", \"threads\": %d",
                d.decoded, d.keyframes_decoded, d.width, d.height, d.bit_depth, d.decode_errors, d.metadata_errors,
                d.queue_overflows, d.pngs_written, d.png_failures, d.decode_threads) +
         // Appended, not formatted: the distributions would not fit format()'s buffer.
         ", \"decode_ms\": " + distribution_json(d.decode_ms) +
         ", \"receipt_to_decoded_ms\": " + distribution_json(d.receipt_to_decoded_ms) +
         ", \"motion_to_decoded_ms\": " + distribution_json(d.motion_to_decoded_ms) + "},\n";
}

std::string pose_at_display_text(const PoseErrorReport& p) {
  // The heading shows the delay added after decoding, e.g. "decoded + 11.0 ms", so the angle and
  // position figures read as errors at the time the picture is displayed.
  return format("  pose error at display (decoded + %.1f ms): ", p.display_delay_ms) +
         distribution_text(p.angle_deg, "deg") + "; position " + distribution_text(p.position_mm, "mm") +
         format("; %" PRIu64 " pictures without a render pose\n", p.without_pose);
}

std::string pose_at_display_json(const PoseErrorReport& p) {
  // Like decode_json, yields a keyed member ending in "}," for the top-level object; the two
  // distributions are appended outside format() to keep the formatted part short.
  return format("  \"pose_error_at_display\": {\"display_delay_ms\": %.3f, \"without_pose\": %" PRIu64 ", ",
                p.display_delay_ms, p.without_pose) +
         "\"angle_deg\": " + distribution_json(p.angle_deg) + ", \"position_mm\": " + distribution_json(p.position_mm) +
         "},\n";
}

}  // namespace

// Writes one line or block per section in a fixed order. Without a ServerAnnounce the connection
// line is replaced by a "not connected" note, and the decode and pose blocks are added only when
// those reports exist.
std::string summary_text(const Summary& s) {
  const auto& c = s.client;
  const auto& v = c.video;
  std::string out = "== headset-sim summary\n";
  if (c.announce) {
    const auto& a = *c.announce;
    out += format("connected after %.1f ms: stream %ux%u at %u fps, foveation %s, fov scale %.3f, plane %.2f m\n",
                  c.connect_ms, a.width, a.height, a.fps, a.foveation_enabled ? "on" : "off", a.fov_render_scale,
                  a.plane_m);
  } else {
    out += "not connected: no ServerAnnounce arrived\n";
  }
  out += format("ran %.1f s, sent %" PRIu64 " tracking packets\n", s.duration_s, c.counts.tracking_sent);
  // Frames received come from the stream sink, but lost units come from the client's video
  // reassembler stats. Bytes are divided by 1e6, so 12,345,678 bytes prints as 12.3 MB.
  out += format("video: %" PRIu64 " frames received (%" PRIu64 " keyframes, %.1f MB), %" PRIu64 " lost\n",
                s.stream.video_units, s.stream.keyframes, double(s.stream.video_bytes) / 1e6, v.units_lost);
  out += format("  fragments %" PRIu64 ", duplicates %" PRIu64 ", reordered %" PRIu64 ", late %" PRIu64
                ", inconsistent %" PRIu64 ", counter restarts %" PRIu64 "\n",
                v.fragments, v.duplicate_fragments, v.reordered_fragments, v.late_fragments, v.inconsistent_fragments,
                v.restarts);
  out += frame_health_text(c.health);
  out += "  frame interval: " + distribution_text(s.stream.frame_interval_ms) + "\n";
  out += "  reassembly: " + distribution_text(s.stream.reassembly_ms) + "\n";
  out += "  motion-to-video latency: " + distribution_text(s.stream.motion_to_video_ms) + "\n";
  // distribution_text returns a std::string, so c_str() passes it through %s; the temporary lives
  // until the end of the full expression.
  out += format("  render pose vs head motion sent: %s; %" PRIu64 " frames with an unknown tracking sample\n",
                distribution_text(s.stream.pose_error_deg, "deg").c_str(), s.stream.pose_unmatched);
  if (s.decode) out += decode_text(*s.decode);
  if (s.pose_at_display) out += pose_at_display_text(*s.pose_at_display);
  // Images received come from the stream sink, and lost ones from the client's depth reassembler.
  out += format("depth: %" PRIu64 " images received, %" PRIu64 " lost\n", s.stream.depth_units, c.depth.units_lost);
  out += format("push: %" PRIu64 " settings pushes, %" PRIu64 " haptic commands; audio: %" PRIu64 " packets, %" PRIu64
                " frames, %" PRIu64 " sequence gaps\n",
                c.counts.settings_pushes, c.counts.haptic_commands, c.counts.audio_packets, c.counts.audio_frames,
                c.counts.audio_sequence_gaps);
  out += format("sent: %" PRIu64 " keyframe requests, %" PRIu64 " hand packets, %" PRIu64 " log lines, %" PRIu64
                " captures (%" PRIu64 " failed); malformed datagrams received %" PRIu64 "\n",
                c.counts.idr_requests_sent, c.counts.hand_packets_sent, c.counts.log_lines_sent, c.counts.captures_sent,
                c.counts.capture_failures, c.counts.malformed_datagrams);
  return out;
}

// Members are written in a fixed order, each followed by a comma, and the last one closes the
// object, so the output stays valid JSON.
std::string summary_json(const Summary& s) {
  const auto& c = s.client;
  std::string out = "{\n";
  // connect_ms is written whether or not connected is true, so connected decides whether it
  // carries meaning.
  out += format("  \"connected\": %s,\n", c.announce ? "true" : "false");
  out += format("  \"connect_ms\": %.3f,\n", c.connect_ms);
  // The stream object is left out entirely when no announce arrived, rather than written as null.
  if (c.announce)
    out += format("  \"stream\": {\"width\": %u, \"height\": %u, \"fps\": %u, \"foveation\": %s, \"fov_render_scale\": %.4f, "
                  "\"fovea_k\": %.4f, \"fovea_aux\": %.4f, \"plane_m\": %.4f},\n",
                  c.announce->width, c.announce->height, c.announce->fps, c.announce->foveation_enabled ? "true" : "false",
                  c.announce->fov_render_scale, c.announce->fovea_k, c.announce->fovea_aux, c.announce->plane_m);
  out += format("  \"duration_s\": %.3f,\n", s.duration_s);
  out += format("  \"tracking_sent\": %" PRIu64 ",\n", c.counts.tracking_sent);
  // Opens the video object without closing it. The health, distribution and pose_unmatched members
  // below go inside it, and the last format() of that block closes it with "},".
  out += format("  \"video\": {\"frames\": %" PRIu64 ", \"keyframes\": %" PRIu64 ", \"bytes\": %" PRIu64
                ", \"without_valid_pose\": %" PRIu64 ", \"reassembly\": %s,\n",
                s.stream.video_units, s.stream.keyframes, s.stream.video_bytes, s.stream.units_without_valid_pose,
                reassembly_json(c.video).c_str());
  out += "    " + frame_health_json(c.health) + ",\n";
  out += "    \"frame_interval_ms\": " + distribution_json(s.stream.frame_interval_ms) +
         ",\n    \"reassembly_ms\": " + distribution_json(s.stream.reassembly_ms) +
         ",\n    \"motion_to_video_ms\": " + distribution_json(s.stream.motion_to_video_ms) +
         ",\n    \"pose_error_deg\": " + distribution_json(s.stream.pose_error_deg) +
         format(",\n    \"pose_unmatched\": %" PRIu64 "},\n", s.stream.pose_unmatched);
  if (s.decode) out += decode_json(*s.decode);
  if (s.pose_at_display) out += pose_at_display_json(*s.pose_at_display);
  out += format("  \"depth\": {\"images\": %" PRIu64 ", \"bytes\": %" PRIu64 ", \"reassembly\": %s},\n",
                s.stream.depth_units, s.stream.depth_bytes, reassembly_json(c.depth).c_str());
  out += format("  \"settings_pushes\": %" PRIu64 ",\n  \"haptic_commands\": %" PRIu64 ",\n", c.counts.settings_pushes,
                c.counts.haptic_commands);
  // last_settings appears only when the client report holds one.
  if (c.last_settings)
    out += format("  \"last_settings\": {\"fovea_k\": %.4f, \"fovea_aux\": %.4f, \"plane_m\": %.4f, \"dequeue_fifo\": %u, "
                  "\"pos_timewarp\": %u, \"input_mode\": %u},\n",
                  c.last_settings->fovea_k, c.last_settings->fovea_aux, c.last_settings->plane_m,
                  c.last_settings->dequeue_fifo, c.last_settings->pos_timewarp, c.last_settings->input_mode);
  out += format("  \"audio\": {\"packets\": %" PRIu64 ", \"frames\": %" PRIu64 ", \"sequence_gaps\": %" PRIu64 "},\n",
                c.counts.audio_packets, c.counts.audio_frames, c.counts.audio_sequence_gaps);
  out += format("  \"sent\": {\"idr_requests\": %" PRIu64 ", \"hand_packets\": %" PRIu64 ", \"log_lines\": %" PRIu64
                ", \"captures\": %" PRIu64 ", \"capture_failures\": %" PRIu64 "},\n",
                c.counts.idr_requests_sent, c.counts.hand_packets_sent, c.counts.log_lines_sent, c.counts.captures_sent,
                c.counts.capture_failures);
  // The final member has no trailing comma and closes the object, so any member added after it
  // must move the closing brace.
  out += format("  \"malformed_datagrams\": %" PRIu64 "\n}\n", c.counts.malformed_datagrams);
  return out;
}

}  // namespace headset_sim
