// xr-sample streams to headset-sim through the loader and the runtime while
// the dashboard's Logs pane follows the runtime's statistics file, as it
// does on a desktop (here on an X server of its own). Every record the
// runtime writes is kept beside the rendered pane; the pane's chart series
// must hold exactly those records' figures, and the finished stream must
// leave a file marked ended that the pane shows as nothing streaming.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QSet>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "DashboardPaths.h"
#include "LogsPane.h"
#include "StreamStatsReader.h"
#include "process_runner.h"
#include "quorvane_version.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each chart series and the figure of a record it shows.
const std::map<QString, double (*)(const StreamStatsSample&)> kSeriesFigures = {
    {"delivered_fps", [](const StreamStatsSample& s) { return s.deliveredFps; }},
    {"target_fps", [](const StreamStatsSample& s) { return s.targetFps; }},
    {"encode_ms_p50", [](const StreamStatsSample& s) { return s.encodeP50; }},
    {"encode_ms_p95", [](const StreamStatsSample& s) { return s.encodeP95; }},
    {"conversion_ms_p50", [](const StreamStatsSample& s) { return s.conversionP50; }},
    {"conversion_ms_p95", [](const StreamStatsSample& s) { return s.conversionP95; }},
    {"bitrate_mbps", [](const StreamStatsSample& s) { return s.bitrateMbps; }},
    {"tracking_packets_per_s", [](const StreamStatsSample& s) { return s.trackingPacketsPerS; }},
    {"tracking_age_ms", [](const StreamStatsSample& s) { return s.trackingAgeMs; }},
};

TEST(StreamStatsE2E, TheLogsPaneChartsTheRecordsOfARealStream) {
  const fs::path work = fs::path(QV_E2E_WORK_DIR) / "StreamStatsE2E";
  fs::remove_all(work);
  fs::create_directories(work / "records");
  const QString statsFile = DashboardPaths::streamStatsFile();
  ASSERT_FALSE(statsFile.isEmpty());
  QFile::remove(statsFile);

  LogsPane pane;  // the user's statistics file, the wall clock, the process table
  pane.resize(900, 620);
  pane.show();

  // A keyframe request every half second: the records count them, and the
  // keyframes they force.
  qv_e2e::ChildProcess sim(QV_HEADSET_SIM, {"--duration", "11", "--motion", "yaw", "--quiet", "--idr-every", "0.5"}, {},
                           (work / "headset-sim.log").string());
  ASSERT_TRUE(sim.Started());
  std::this_thread::sleep_for(300ms);
  qv_e2e::ChildProcess sample(QV_XR_SAMPLE, {"--seconds", "6", "--frames", "1000000", "--size", "256x256", "--depth", "--quiet"},
                              {std::string("XR_RUNTIME_JSON=") + QV_RUNTIME_MANIFEST},
                              (work / "xr-sample.log").string());
  ASSERT_TRUE(sample.Started());

  // Follow the file as the pane does, keeping every record once and the
  // picture of the pane after the last live one.
  QList<StreamStatsSample> records;
  std::map<QString, QList<QPointF>> shown;
  QString shownText;
  const fs::path png = work / "logs_pane.png";
  const auto end = std::chrono::steady_clock::now() + 8s;
  while (std::chrono::steady_clock::now() < end) {
    QFile file(statsFile);
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const StreamStatsSample record = StreamStatsReader::parse(text);
    if (record.valid && (records.isEmpty() || record.seq != records.last().seq)) {
      ASSERT_TRUE(records.isEmpty() || record.seq > records.last().seq) << "the sequence number went back";
      QFile copy(QString::fromStdString((work / "records" / ("seq-" + std::to_string(record.seq) + ".json")).string()));
      ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
      copy.write(text);
      records << record;
      pane.poll();
      QApplication::processEvents();
      if (pane.streaming()) {
        ASSERT_TRUE(pane.grab().save(QString::fromStdString(png.string())));
        for (const auto& [key, figure] : kSeriesFigures) shown[key] = pane.series(key)->points();
        shownText = pane.latestText();
      }
    }
    QApplication::processEvents();
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(sample.Wait(60s), 0) << qv_e2e::ReadFile((work / "xr-sample.log").string());
  ASSERT_EQ(sim.Wait(60s), 0) << qv_e2e::ReadFile((work / "headset-sim.log").string());

  // The records while streaming, then the one marked ended when it stopped.
  QList<StreamStatsSample> live;
  for (const StreamStatsSample& r : records) {
    if (!r.ended) live << r;
  }
  ASSERT_GE(live.size(), 3) << "records: " << records.size();
  const StreamStatsSample last = StreamStatsReader::read(statsFile);
  EXPECT_TRUE(last.ended) << "the stopped stream's file is marked ended";
  EXPECT_GT(last.seq, live.last().seq);
  for (const StreamStatsSample& r : live) {
    EXPECT_EQ(r.processId, live.first().processId);
    EXPECT_EQ(r.runtimeVersion, QStringLiteral(QUORVANE_VERSION));
    EXPECT_NEAR(r.intervalS, 1.0, 0.3) << "seq " << r.seq;
    EXPECT_EQ(r.refresh, QStringLiteral("intra")) << "seq " << r.seq;
  }
  // Requests and the keyframes they forced: at most one per 100 ms, so as
  // many as the requests, half a second apart.
  qint64 requests = 0, forced = 0;
  for (const StreamStatsSample& r : live) requests += r.keyframeRequests, forced += r.forcedKeyframes;
  EXPECT_GE(requests, 4) << "records: " << live.size();
  EXPECT_GE(forced, requests - 2) << "only the first, at the client's arrival, may merge";
  EXPECT_LE(forced, requests);
  EXPECT_TRUE(shownText.contains(QStringLiteral("keyframe requests · ")) && shownText.contains("refresh intra"))
      << shownText.toStdString();
  // A real stream flowed: frames, bytes and tracking in the middle records.
  for (int i = 1; i + 1 < live.size(); ++i) {
    const StreamStatsSample& r = live[i];
    EXPECT_GT(r.deliveredFps, 5.0) << "seq " << r.seq;
    EXPECT_GT(r.framesStreamed, 0) << "seq " << r.seq;
    EXPECT_LE(r.framesStreamed, r.framesSubmitted + 6) << "seq " << r.seq;
    EXPECT_GT(r.bitrateMbps, 0.0) << "seq " << r.seq;
    EXPECT_GT(r.encodeP50, 0.0) << "seq " << r.seq;
    EXPECT_GT(r.conversionP50, 0.0) << "seq " << r.seq;
    EXPECT_GT(r.trackingPacketsPerS, 10.0) << "seq " << r.seq;
    EXPECT_GT(r.trackingAgeMs, 0.0) << "seq " << r.seq;
    EXPECT_GT(r.depthMapsSent, 0) << "seq " << r.seq;
    EXPECT_GE(r.pacingMultiple, 1) << "seq " << r.seq;
    EXPECT_GT(r.targetFps, 0.0) << "seq " << r.seq;
  }

  // The pane's series held exactly the live records, placed by their age
  // against the newest.
  for (const auto& [key, figure] : kSeriesFigures) {
    const QList<QPointF>& points = shown[key];
    ASSERT_EQ(points.size(), live.size()) << key.toStdString();
    for (int i = 0; i < live.size(); ++i) {
      EXPECT_DOUBLE_EQ(points[i].y(), figure(live[i])) << key.toStdString() << " seq " << live[i].seq;
      EXPECT_DOUBLE_EQ(points[i].x(), (live[i].updatedAtMs - live.last().updatedAtMs) / 1000.0) << key.toStdString();
    }
  }
  const QImage picture(QString::fromStdString(png.string()));
  ASSERT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 800);
  QSet<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 2) {
    for (int x = 0; x < picture.width(); x += 2) colours.insert(picture.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 40) << "a drawn pane with charts and text";

  pane.poll();
  EXPECT_FALSE(pane.streaming()) << "the ended file shows nothing streaming";
  std::printf("Logs pane rendered from %lld live records: %s\n", static_cast<long long>(live.size()), png.c_str());
}

}  // namespace
