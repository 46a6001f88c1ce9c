/*
 * Turns the runtime's JSON stats file into a StreamStatsSample and judges it. read caps the file
 * at 1 MiB and passes the bytes to parse. parse accepts only a JSON object with numeric seq and
 * process_id, and any other missing field falls back to zero or empty. isLive and startFailure
 * both require the record to be no older than kStaleAfterMs and its process to still run according
 * to the caller's probe, so a stale file from a dead process reports nothing.
 */
#include "StreamStatsReader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

qint64 integer(const QJsonObject& o, const char* key) { return static_cast<qint64>(o.value(key).toDouble()); }
double number(const QJsonObject& o, const char* key) { return o.value(key).toDouble(); }

}  // namespace

StreamStatsSample StreamStatsReader::read(const QString& path) {
  QFile file(path);
  // An empty path or a file that cannot be opened yields an invalid sample, the same result as bad
  // JSON.
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  // The runtime writes about a kilobyte; anything far larger is not ours.
  return parse(file.read(1 << 20));
}

StreamStatsSample StreamStatsReader::parse(const QByteArray& text) {
  StreamStatsSample s;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return s;
  const QJsonObject o = doc.object();
  // Only these two keys are required.
  if (!o.value("seq").isDouble() || !o.value("process_id").isDouble()) return s;
  s.valid = true;
  s.seq = integer(o, "seq");
  s.processId = integer(o, "process_id");
  s.runtimeVersion = o.value("runtime_version").toString();
  // A missing state also counts as ended.
  s.ended = o.value("state").toString() != QLatin1String("streaming");
  // The failure reason is kept only for "not_started"; a reason present under any other state is
  // ignored.
  if (o.value("state").toString() == QLatin1String("not_started")) s.startFailure = o.value("start_failure").toString();
  s.updatedAtMs = integer(o, "updated_at_unix_ms");
  s.intervalS = number(o, "interval_s");
  s.framesSubmitted = integer(o, "frames_submitted");
  s.framesStreamed = integer(o, "frames_streamed");
  s.framesReplaced = integer(o, "frames_replaced");
  s.deliveredFps = number(o, "delivered_fps");
  s.targetFps = number(o, "target_fps");
  s.conversionP50 = number(o, "conversion_ms_p50");
  s.conversionP95 = number(o, "conversion_ms_p95");
  s.encodeP50 = number(o, "encode_ms_p50");
  s.encodeP95 = number(o, "encode_ms_p95");
  s.sendP50 = number(o, "send_ms_p50");
  s.sendP95 = number(o, "send_ms_p95");
  s.bitrateMbps = number(o, "bitrate_mbps");
  s.keyframes = integer(o, "keyframes");
  s.keyframeRequests = integer(o, "keyframe_requests");
  s.forcedKeyframes = integer(o, "forced_keyframes");
  s.refresh = o.value("refresh").toString();
  s.trackingPacketsPerS = number(o, "tracking_packets_per_s");
  s.trackingAgeMs = number(o, "tracking_age_ms");
  s.renderPoseAgeMs = number(o, "render_pose_age_ms");
  s.depthMapsSent = integer(o, "depth_maps_sent");
  s.audioPacketsSent = integer(o, "audio_packets_sent");
  s.pacingMultiple = static_cast<int>(integer(o, "pacing_multiple"));
  s.displayEstimateMs = number(o, "display_estimate_ms");
  return s;
}

QString StreamStatsReader::startFailure(const StreamStatsSample& sample, qint64 nowMs,
                                        const ProcessProbe& processRuns) {
  if (!sample.valid || sample.startFailure.isEmpty() || sample.processId <= 0) return {};
  // Example: a record updated at 10000 ms and checked at 15001 ms is 5001 ms old, which is over
  // kStaleAfterMs, so nothing is reported. Because the staleness test runs first, the probe is
  // skipped for old records.
  if (nowMs - sample.updatedAtMs > kStaleAfterMs || !processRuns(sample.processId)) return {};
  return sample.startFailure;
}

bool StreamStatsReader::isLive(const StreamStatsSample& sample, qint64 nowMs, const ProcessProbe& processRuns) {
  // A record marked ended is never live, however recent it is.
  if (!sample.valid || sample.ended || sample.processId <= 0) return false;
  if (nowMs - sample.updatedAtMs > kStaleAfterMs) return false;
  return processRuns(sample.processId);
}
