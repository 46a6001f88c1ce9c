/*
 * Turns two snapshots of the stream counters into a record for the interval between them, and
 * renders that record as a JSON document. StreamStatsBetween subtracts before from after for the
 * counters and divides by the elapsed seconds for the rates. It takes the gauges (target fps,
 * pacing multiple, display estimate, refresh mode, encoder) from the after snapshot alone.
 * StreamStatsDocument prints every field with a fixed precision, escapes the start failure and
 * encoder strings, and replaces non-finite numbers with 0. The seq, process_id, update time, start
 * failure and ended fields are not set here.
 */
#include "streaming/stream_stats_record.h"

#include <fmt/format.h>

#include <cmath>

#include "config/runtime_status.h"
#include "quorvane_version.h"

namespace tavrel {
namespace {

// A counter that fell gives 0 instead of wrapping around: 100 then 40 gives 0, while 40 then 100
// gives 60.
uint64_t Grown(uint64_t before, uint64_t after) { return after >= before ? after - before : 0; }

// A zero or negative interval gives a rate of 0 rather than an infinite or negative one.
double PerSecond(uint64_t count, double seconds) { return seconds > 0 ? static_cast<double>(count) / seconds : 0.0; }

// Converts a nanosecond sum into a mean in milliseconds; for example, 30,000,000 ns over 10 frames
// gives 3.0 ms.
double MeanMs(int64_t sum_ns, uint64_t count) {
  return count > 0 ? static_cast<double>(sum_ns) / 1e6 / static_cast<double>(count) : 0.0;
}

// JSON has no infinities or NaN.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

// A recorded start failure takes precedence over ended.
const char* StateName(const StreamStatsRecord& r) {
  if (!r.start_failure.empty()) return "not_started";
  return r.ended ? "ended" : "streaming";
}

}  // namespace

StreamStatsRecord StreamStatsBetween(const StreamCounters& before, const StreamCounters& after) {
  StreamStatsRecord r;
  // This value is negative if the snapshots are reversed. interval_s clamps it to 0, and PerSecond
  // then reports every rate as 0.
  const double seconds = static_cast<double>(after.steady_ns - before.steady_ns) / 1e9;
  const TavStreamStats& b = before.server;
  const TavStreamStats& a = after.server;
  r.interval_s = std::max(0.0, seconds);
  r.frames_submitted = Grown(before.frames_submitted, after.frames_submitted);
  r.frames_streamed = Grown(b.frames_sent, a.frames_sent);
  r.frames_replaced = Grown(before.frames_replaced, after.frames_replaced);
  r.delivered_fps = PerSecond(r.frames_streamed, seconds);
  r.target_fps = after.target_fps;
  r.conversion_ms_p50 = TimingPercentileMs(b.conversion, a.conversion, 0.50);
  r.conversion_ms_p95 = TimingPercentileMs(b.conversion, a.conversion, 0.95);
  r.encode_ms_p50 = TimingPercentileMs(b.encode, a.encode, 0.50);
  r.encode_ms_p95 = TimingPercentileMs(b.encode, a.encode, 0.95);
  r.send_ms_p50 = TimingPercentileMs(b.send, a.send, 0.50);
  r.send_ms_p95 = TimingPercentileMs(b.send, a.send, 0.95);
  // Converts bytes per second into megabits: 12,500,000 bytes over 10 s is 1,250,000 B/s, which
  // gives 10 Mbps.
  r.bitrate_mbps = PerSecond(Grown(b.video_bytes_sent, a.video_bytes_sent), seconds) * 8.0 / 1e6;
  r.keyframes = Grown(b.keyframes, a.keyframes);
  r.keyframe_requests = Grown(b.keyframe_requests, a.keyframe_requests);
  r.forced_keyframes = Grown(b.forced_keyframes, a.forced_keyframes);
  // Any refresh mode other than TAV_REFRESH_KEYFRAME is reported as "intra".
  r.refresh = a.refresh == TAV_REFRESH_KEYFRAME ? "keyframe" : "intra";
  r.tracking_packets_per_s = PerSecond(Grown(before.tracking_packets, after.tracking_packets), seconds);
  const uint64_t aged = Grown(before.ages.frames, after.ages.frames);
  // Both ages are averaged over the frames that gained an age sample in the interval; a summed age
  // that grew by 45,000,000 ns over 15 frames gives 3 ms.
  r.tracking_age_ms = MeanMs(after.ages.tracking_age_ns - before.ages.tracking_age_ns, aged);
  r.render_pose_age_ms = MeanMs(after.ages.render_pose_age_ns - before.ages.render_pose_age_ns, aged);
  r.depth_maps_sent = Grown(before.depth_maps_sent, after.depth_maps_sent);
  r.audio_packets_sent = Grown(b.audio_packets_sent, a.audio_packets_sent);
  r.pacing_multiple = after.pacing_multiple;
  r.display_estimate_ms = after.display_estimate_ms;
  r.encoder = tav_encoder_name(a.encoder);
  return r;
}

std::string StreamStatsDocument(const StreamStatsRecord& r) {
  // The doubled braces are fmt's literal braces. start_failure and encoder go through
  // EscapeJsonString, while state and refresh are printed as they are.
  return fmt::format(
      "{{\n"
      "  \"seq\": {},\n"
      "  \"process_id\": {},\n"
      "  \"runtime_version\": \"{}\",\n"
      "  \"state\": \"{}\",\n"
      "  \"start_failure\": \"{}\",\n"
      "  \"encoder\": \"{}\",\n"
      "  \"updated_at_unix_ms\": {},\n"
      "  \"interval_s\": {:.3f},\n"
      "  \"frames_submitted\": {},\n"
      "  \"frames_streamed\": {},\n"
      "  \"frames_replaced\": {},\n"
      "  \"delivered_fps\": {:.2f},\n"
      "  \"target_fps\": {},\n"
      "  \"conversion_ms_p50\": {:.2f},\n"
      "  \"conversion_ms_p95\": {:.2f},\n"
      "  \"encode_ms_p50\": {:.2f},\n"
      "  \"encode_ms_p95\": {:.2f},\n"
      "  \"send_ms_p50\": {:.2f},\n"
      "  \"send_ms_p95\": {:.2f},\n"
      "  \"bitrate_mbps\": {:.3f},\n"
      "  \"keyframes\": {},\n"
      "  \"keyframe_requests\": {},\n"
      "  \"forced_keyframes\": {},\n"
      "  \"refresh\": \"{}\",\n"
      "  \"tracking_packets_per_s\": {:.2f},\n"
      "  \"tracking_age_ms\": {:.2f},\n"
      "  \"render_pose_age_ms\": {:.2f},\n"
      "  \"depth_maps_sent\": {},\n"
      "  \"audio_packets_sent\": {},\n"
      "  \"display_estimate_ms\": {:.2f},\n"
      "  \"pacing_multiple\": {}\n"
      "}}\n",
      r.seq, r.process_id, QUORVANE_VERSION, StateName(r), RuntimeStatus::EscapeJsonString(r.start_failure),
      RuntimeStatus::EscapeJsonString(r.encoder),
      r.updated_at_unix_ms, Finite(r.interval_s),
      r.frames_submitted, r.frames_streamed, r.frames_replaced, Finite(r.delivered_fps), r.target_fps,
      Finite(r.conversion_ms_p50), Finite(r.conversion_ms_p95), Finite(r.encode_ms_p50), Finite(r.encode_ms_p95),
      Finite(r.send_ms_p50), Finite(r.send_ms_p95), Finite(r.bitrate_mbps), r.keyframes, r.keyframe_requests,
      r.forced_keyframes, r.refresh,
      Finite(r.tracking_packets_per_s), Finite(r.tracking_age_ms), Finite(r.render_pose_age_ms), r.depth_maps_sent,
      r.audio_packets_sent, Finite(r.display_estimate_ms), r.pacing_multiple);
}

}  // namespace tavrel
