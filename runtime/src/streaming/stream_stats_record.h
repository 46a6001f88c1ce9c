// One second of stream health as stream_stats.json carries it, computed
// from two readings of counters that only grow.
#pragma once

#include <cstdint>
#include <string>

#include <tav/tav_stream.h>

#include "frame/timing_percentile.h"
#include "input/pose_age_meter.h"

namespace tavrel {

// Everything the statistics are made of, read at one moment; counts are
// totals since the stream started.
struct StreamCounters {
  int64_t steady_ns = 0;
  uint64_t frames_submitted = 0;
  uint64_t frames_replaced = 0;
  uint64_t depth_maps_sent = 0;
  uint64_t tracking_packets = 0;
  uint32_t target_fps = 0;
  uint32_t pacing_multiple = 0;
  double display_estimate_ms = 0;  // the display latency estimate in force (0: the fixed horizon)
  PoseAgeMeter::Totals ages;
  TavStreamStats server{};
};

struct StreamStatsRecord {
  uint64_t seq = 0;
  int process_id = 0;
  bool ended = false;
  // Set when the stream could not start: the record then says why, with
  // the state "not_started" and no figures.
  std::string start_failure;
  // The video encoder in use ("x265", "vaapi", ...); empty before one opened.
  std::string encoder;
  int64_t updated_at_unix_ms = 0;
  double interval_s = 0;
  uint64_t frames_submitted = 0;
  uint64_t frames_streamed = 0;
  uint64_t frames_replaced = 0;
  double delivered_fps = 0;
  uint32_t target_fps = 0;
  double conversion_ms_p50 = 0, conversion_ms_p95 = 0;
  double encode_ms_p50 = 0, encode_ms_p95 = 0;
  double send_ms_p50 = 0, send_ms_p95 = 0;
  double bitrate_mbps = 0;
  uint64_t keyframes = 0;
  uint64_t keyframe_requests = 0;
  uint64_t forced_keyframes = 0;
  std::string refresh = "intra";  // "intra" or "keyframe"
  double tracking_packets_per_s = 0;
  double tracking_age_ms = 0;
  double render_pose_age_ms = 0;
  uint64_t depth_maps_sent = 0;
  uint64_t audio_packets_sent = 0;
  double display_estimate_ms = 0;
  uint32_t pacing_multiple = 0;
};

// The figures of the interval from before to after (seq, process id, end
// mark and wall time are left to the writer).
StreamStatsRecord StreamStatsBetween(const StreamCounters& before, const StreamCounters& after);

// The document: one member per line, fixed order, "seq" first.
std::string StreamStatsDocument(const StreamStatsRecord& record);

}  // namespace tavrel
