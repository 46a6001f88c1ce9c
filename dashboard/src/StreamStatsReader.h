// Reads stream_stats.json, the one-second record of stream health that the
// runtime rewrites while it streams, and decides whether it is live: written
// recently by a process that still runs and not marked ended. A file left
// behind by a process that is gone counts as nothing streaming.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct StreamStatsSample {
  bool valid = false;  // false: missing, unreadable, not JSON or without seq and process id
  qint64 seq = 0;
  qint64 processId = 0;
  QString runtimeVersion;
  bool ended = false;  // any state but "streaming"
  QString startFailure;  // "not_started": why the stream could not start
  qint64 updatedAtMs = 0;
  double intervalS = 0;
  qint64 framesSubmitted = 0, framesStreamed = 0, framesReplaced = 0;
  double deliveredFps = 0, targetFps = 0;
  double conversionP50 = 0, conversionP95 = 0;
  double encodeP50 = 0, encodeP95 = 0;
  double sendP50 = 0, sendP95 = 0;
  double bitrateMbps = 0;
  qint64 keyframes = 0, keyframeRequests = 0;
  qint64 forcedKeyframes = 0;  // forced by requests, at most one per minimum interval
  QString refresh;             // "intra" or "keyframe"; empty from a runtime that does not say
  double trackingPacketsPerS = 0, trackingAgeMs = 0, renderPoseAgeMs = 0;
  qint64 depthMapsSent = 0, audioPacketsSent = 0;
  int pacingMultiple = 0;
  double displayEstimateMs = 0;  // from xrWaitFrame's return to the frame shown; 0 with a fixed horizon
};

class StreamStatsReader {
 public:
  using ProcessProbe = std::function<bool(qint64 processId)>;

  // A record older than this is stale even if its process still runs.
  static constexpr qint64 kStaleAfterMs = 5000;

  static StreamStatsSample read(const QString& path);
  static StreamStatsSample parse(const QByteArray& text);
  static bool isLive(const StreamStatsSample& sample, qint64 nowMs, const ProcessProbe& processRuns);
  // Why the stream of a runtime that still runs could not start, from a
  // fresh record; empty otherwise.
  static QString startFailure(const StreamStatsSample& sample, qint64 nowMs, const ProcessProbe& processRuns);
};
