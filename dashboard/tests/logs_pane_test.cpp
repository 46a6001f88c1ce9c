// The Logs pane and what it stands on: reading the statistics file and
// judging it live, the two-minute history, and the diagnostics archive
// (opened again with the system's tar).
#include <QDateTime>
#include <QDir>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include "DashboardPaths.h"
#include "DiagnosticsArchive.h"
#include "LogsPane.h"
#include "StreamHealthHistory.h"
#include "RuntimeStatusReader.h"
#include "StreamStatsReader.h"
#include "TarArchive.h"
#include "quorvane_version.h"
#include "test_environment.h"

namespace {

// Builds a statistics record with fixed figures. Only the sequence number, process id, state,
// update time and delivered fps vary; fps is printed with two decimals, so 88.5 becomes 88.50.
QByteArray statsDocument(qint64 seq, qint64 pid, qint64 updatedAtMs, double fps, const char* state = "streaming") {
  return QStringLiteral(
             "{\n  \"seq\": %1,\n  \"process_id\": %2,\n  \"runtime_version\": \"0.1.0\",\n  \"state\": \"%3\",\n"
             "  \"updated_at_unix_ms\": %4,\n  \"interval_s\": 1.000,\n  \"frames_submitted\": 91,\n"
             "  \"frames_streamed\": 90,\n  \"frames_replaced\": 1,\n  \"delivered_fps\": %5,\n  \"target_fps\": 90,\n"
             "  \"conversion_ms_p50\": 2.35,\n  \"conversion_ms_p95\": 3.05,\n  \"encode_ms_p50\": 12.05,\n"
             "  \"encode_ms_p95\": 15.25,\n  \"send_ms_p50\": 0.45,\n  \"send_ms_p95\": 0.95,\n"
             "  \"bitrate_mbps\": 24.500,\n  \"keyframes\": 3,\n  \"keyframe_requests\": 1,\n"
             "  \"forced_keyframes\": 1,\n  \"refresh\": \"intra\",\n"
             "  \"tracking_packets_per_s\": 90.00,\n  \"tracking_age_ms\": 4.20,\n  \"render_pose_age_ms\": 21.50,\n"
             "  \"depth_maps_sent\": 30,\n  \"audio_packets_sent\": 200,\n  \"display_estimate_ms\": 47.50,\n"
             "  \"pacing_multiple\": 1\n}\n")
      .arg(seq)
      .arg(pid)
      .arg(QString::fromLatin1(state))
      .arg(updatedAtMs)
      .arg(fps, 0, 'f', 2)
      .toUtf8();
}

// The id of a process that has ended and been reaped.
qint64 deadProcessId() {
  // waitForFinished reaps the child, so its id no longer names a running process; 999999 is the
  // fallback when no positive id is reported.
  QProcess child;
  child.start(QStringLiteral("/bin/true"), {});
  EXPECT_TRUE(child.waitForFinished(10000));
  return child.processId() > 0 ? child.processId() : 999999;
}

// Every field is read into StreamStatsSample, and input that is not a whole stats record is marked
// invalid.
TEST(StreamStatsReader, ParsesEveryFigure) {
  const StreamStatsSample s = StreamStatsReader::parse(statsDocument(7, 4242, 1000, 88.5));
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.seq, 7);
  EXPECT_EQ(s.processId, 4242);
  EXPECT_EQ(s.runtimeVersion, "0.1.0");
  EXPECT_FALSE(s.ended);
  EXPECT_DOUBLE_EQ(s.deliveredFps, 88.5);
  EXPECT_DOUBLE_EQ(s.targetFps, 90);
  EXPECT_DOUBLE_EQ(s.encodeP95, 15.25);
  EXPECT_DOUBLE_EQ(s.conversionP50, 2.35);
  EXPECT_DOUBLE_EQ(s.bitrateMbps, 24.5);
  EXPECT_DOUBLE_EQ(s.trackingAgeMs, 4.2);
  EXPECT_DOUBLE_EQ(s.renderPoseAgeMs, 21.5);
  EXPECT_EQ(s.framesReplaced, 1);
  EXPECT_EQ(s.keyframeRequests, 1);
  EXPECT_EQ(s.forcedKeyframes, 1);
  EXPECT_EQ(s.refresh, "intra");
  EXPECT_EQ(s.audioPacketsSent, 200);
  EXPECT_EQ(s.pacingMultiple, 1);
  EXPECT_DOUBLE_EQ(s.displayEstimateMs, 47.5);
  // Empty input, cut-off JSON, an array, and an object holding only a process id are all invalid.
  for (const QByteArray& bad : {QByteArray(), QByteArray("{\"seq\": 1"), QByteArray("[1]"),
                                QByteArray("{\"process_id\": 5}")}) {
    EXPECT_FALSE(StreamStatsReader::parse(bad).valid) << bad.toStdString();
  }
}

TEST(StreamStatsReader, OnlyARecentRecordOfARunningProcessNotEndedIsLive) {
  // A fixed clock, so each record's age is exactly now minus its update time.
  const qint64 now = 1'000'000;
  const qint64 me = getpid();
  const qint64 dead = deadProcessId();
  // The process check is passed in, so isLive itself does not look up processes.
  const auto probe = &RuntimeStatusReader::processRuns;
  // A record is live only when it is under a few seconds old (0.9 s passes, 6 s fails), is not
  // marked ended, and names a nonzero process that is running.
  const struct {
    QByteArray doc;
    bool live;
    const char* what;
  } cases[] = {
      {statsDocument(3, me, now - 900, 90), true, "this process, a second old"},
      {statsDocument(3, me, now - 6000, 90), false, "six seconds old"},
      {statsDocument(3, me, now - 500, 90, "ended"), false, "marked ended"},
      {statsDocument(3, dead, now - 500, 90), false, "its process is gone"},
      {statsDocument(3, 0, now - 500, 90), false, "no process"},
      {QByteArray("not json"), false, "unreadable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StreamStatsReader::isLive(StreamStatsReader::parse(c.doc), now, probe), c.live) << c.what;
  }
}

// Delivered fps is 80 plus seq, so each record's points can be told apart.
StreamStatsSample sampleAt(qint64 pid, qint64 seq, qint64 atMs) {
  return StreamStatsReader::parse(statsDocument(seq, pid, atMs, 80 + seq));
}

TEST(StreamHealthHistory, KeepsTwoMinutesOfNewRecordsOfOneProcess) {
  StreamHealthHistory history;
  // Re-reading the same sequence number, or reading an older one, adds nothing and returns false.
  EXPECT_TRUE(history.add(sampleAt(10, 1, 0)));
  EXPECT_FALSE(history.add(sampleAt(10, 1, 0))) << "the same record read twice";
  EXPECT_FALSE(history.add(sampleAt(10, 0, 500))) << "an older sequence number";
  // Sequence numbers 2 to 130 arrive at (seq - 1) seconds, so the newest, seq 130, is at 129 s.
  for (qint64 seq = 2; seq <= 130; ++seq) EXPECT_TRUE(history.add(sampleAt(10, seq, (seq - 1) * 1000)));
  // Newest at 129 s: records from 9 s on are within two minutes.
  EXPECT_EQ(history.samples().size(), 121);
  // Seq 10, at 9 s, is exactly 120 s before the newest; seq 10 to 130 makes 121 records.
  EXPECT_EQ(history.samples().first().seq, 10);
  EXPECT_DOUBLE_EQ(history.secondsBeforeNewest(history.samples().first()), -120.0);
  // A record from another process id clears the history and starts a new one.
  EXPECT_TRUE(history.add(sampleAt(11, 1, 200'000)));
  EXPECT_EQ(history.samples().size(), 1) << "another process starts a new history";
}

// The pane reads now_ through a callback, so tests move the clock by hand.
class LogsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kesttest::resetFolders();
    path_ = DashboardPaths::streamStatsFile();
    QDir().mkpath(QFileInfo(path_).absolutePath());
  }
  qint64 now_ = 5'000'000;
  QString path_;
};

// The record is only 200 ms old, but its process has ended, so the pane shows Not streaming, the
// empty-state text and no points.
TEST_F(LogsPaneTest, AStaleFileOfADeadProcessShowsNotStreaming) {
  kesttest::writeFile(path_, statsDocument(12, deadProcessId(), now_ - 200, 90));
  LogsPane pane(path_, [this] { return now_; }, &RuntimeStatusReader::processRuns);
  EXPECT_FALSE(pane.streaming());
  EXPECT_EQ(pane.headline(), "Not streaming");
  EXPECT_FALSE(pane.emptyStateText().isEmpty());
  EXPECT_EQ(pane.series("delivered_fps")->count(), 0);
}

// Writes three records one second apart and polls each twice to show that a repeated record is
// ignored.
TEST_F(LogsPaneTest, LiveRecordsBecomePointsAndTheLatestFiguresText) {
  LogsPane pane(path_, [this] { return now_; }, &RuntimeStatusReader::processRuns);
  for (qint64 seq = 1; seq <= 3; ++seq) {
    now_ += 1000;
    kesttest::writeFile(path_, statsDocument(seq, getpid(), now_, 85 + seq));
    pane.poll();
    pane.poll();  // the same record again adds nothing
  }
  ASSERT_TRUE(pane.streaming());
  EXPECT_TRUE(pane.emptyStateText().isEmpty());
  const QList<QPointF> fps = pane.series("delivered_fps")->points();
  // Each x is seconds before the newest record (-2, -1, 0) and each y is that record's fps (86 to
  // 88).
  EXPECT_EQ(fps, QList<QPointF>({{-2, 86}, {-1, 87}, {0, 88}}));
  EXPECT_EQ(pane.series("target_fps")->points().last(), QPointF(0, 90));
  EXPECT_EQ(pane.series("encode_ms_p95")->points().last(), QPointF(0, 15.25));
  EXPECT_EQ(pane.series("tracking_age_ms")->points().last(), QPointF(0, 4.2));
  EXPECT_EQ(pane.headline(), "Streaming · 88.0 of 90 fps");
  EXPECT_TRUE(pane.latestText().contains("88.0 of 90 fps delivered")) << pane.latestText().toStdString();
  EXPECT_TRUE(pane.latestText().contains("render pose 21.5 ms")) << pane.latestText().toStdString();
  EXPECT_TRUE(pane.latestText().contains("display estimate 47.5 ms")) << pane.latestText().toStdString();
  EXPECT_TRUE(pane.latestText().contains("3 keyframes · 1 keyframe requests · 1 forced · refresh intra"))
      << pane.latestText().toStdString();

  // An ended record stops streaming and clears the plotted series.
  kesttest::writeFile(path_, statsDocument(4, getpid(), now_, 88, "ended"));
  pane.poll();
  EXPECT_FALSE(pane.streaming());
  EXPECT_EQ(pane.series("delivered_fps")->count(), 0);
}

// The members of a tar archive, as the system's tar lists them.
QStringList tarMembers(const QString& archive) {
  QProcess tar;
  tar.start(QStringLiteral("tar"), {QStringLiteral("-tf"), archive});
  EXPECT_TRUE(tar.waitForFinished(10000));
  EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
  return QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QByteArray tarMember(const QString& archive, const QString& member) {
  QProcess tar;
  // -O sends the member's bytes to standard output instead of the disk.
  tar.start(QStringLiteral("tar"), {QStringLiteral("-xOf"), archive, member});
  EXPECT_TRUE(tar.waitForFinished(10000));
  return tar.readAllStandardOutput();
}

// The save location chooser is replaced so no dialog opens. The click writes an archive holding
// three logs, the settings, status and statistics files, and versions.txt, which makes seven
// files.
TEST_F(LogsPaneTest, SaveDiagnosticsWritesOneArchiveWithTheLogsSettingsStatusStatisticsAndVersions) {
  const QString logs = DashboardPaths::logsDir();
  const QString stateDir = QFileInfo(DashboardPaths::statusFile()).absolutePath();
  kesttest::writeFile(logs + "/runtime.log", "runtime line\n");
  kesttest::writeFile(logs + "/server.log", "server line\n");
  // The rotating runtime log in the state folder is stored under logs/ next to the others.
  kesttest::writeFile(stateDir + "/tavrel-runtime.log", "rotating line\n");
  kesttest::writeFile(DashboardPaths::settingsFile(), "{\"bitrate_mbps\": 100}\n");
  kesttest::writeFile(DashboardPaths::statusFile(), "{\"state\": \"idle\"}\n");
  const QByteArray stats = statsDocument(9, 4242, now_, 89);
  kesttest::writeFile(path_, stats);

  LogsPane pane(path_, [this] { return now_; }, &RuntimeStatusReader::processRuns);
  const QString archive = kesttest::root() + "/saved/diagnostics.tar";
  QDir().mkpath(kesttest::root() + "/saved");
  pane.setSaveLocationChooser([&] { return archive; });
  pane.saveDiagnosticsButton()->click();
  EXPECT_TRUE(pane.saveResultText().startsWith("Saved 7 files to")) << pane.saveResultText().toStdString();

  // Every member sits inside one top-level folder.
  const QString d = DiagnosticsArchive::folderName() + "/";
  QStringList members = tarMembers(archive);
  members.sort();
  EXPECT_EQ(members, QStringList({d + "config.json", d + "logs/runtime.log", d + "logs/server.log",
                                  d + "logs/tavrel-runtime.log", d + "runtime_status.json", d + "stream_stats.json",
                                  d + "versions.txt"}))
      << members.join(' ').toStdString();
  EXPECT_EQ(tarMember(archive, d + "stream_stats.json"), stats);
  EXPECT_EQ(tarMember(archive, d + "logs/server.log"), "server line\n");
  EXPECT_EQ(tarMember(archive, d + "config.json"), "{\"bitrate_mbps\": 100}\n");
  const QString versions = QString::fromUtf8(tarMember(archive, d + "versions.txt"));
  EXPECT_TRUE(versions.contains("dashboard: " QUORVANE_VERSION "\n")) << versions.toStdString();
  // The runtime version and process id come from the statistics record.
  EXPECT_TRUE(versions.contains("runtime: 0.1.0 (process 4242)\n")) << versions.toStdString();
}

// With no sources present, only versions.txt is written and each missing file is named in it. A
// folder that does not exist gives an empty list and fills in the error text.
TEST(DiagnosticsArchive, MissingFilesAreNamedAndAnUnwritablePlaceIsReported) {
  kesttest::resetFolders();
  DiagnosticsArchive::Sources sources;
  sources.settingsFile = kesttest::root() + "/none/config.json";
  sources.dashboardVersion = QStringLiteral("9.9.9");
  const QString archive = kesttest::root() + "/only-versions.tar";
  EXPECT_EQ(DiagnosticsArchive::write(archive, sources), QStringList({"quorvane-diagnostics/versions.txt"}));
  const QString versions = QString::fromUtf8(tarMember(archive, "quorvane-diagnostics/versions.txt"));
  for (const char* line : {"dashboard: 9.9.9\n", "runtime: unknown", "missing: config.json\n",
                           "missing: runtime_status.json\n", "missing: stream_stats.json\n"}) {
    EXPECT_TRUE(versions.contains(line)) << line << " in " << versions.toStdString();
  }
  QString error;
  EXPECT_TRUE(DiagnosticsArchive::write(kesttest::root() + "/no/such/folder/x.tar", sources, &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

// Member names must be 1 to 99 characters. One member with one byte of data takes a 512-byte
// header and one 512-byte data block, followed by the 1024 zero bytes that end a tar archive.
TEST(TarArchive, NamesThatDoNotFitAHeaderAreRefused) {
  TarArchive archive;
  EXPECT_FALSE(archive.add(QString(), "x", QDateTime()));
  EXPECT_FALSE(archive.add(QString(100, 'a'), "x", QDateTime()));
  EXPECT_TRUE(archive.add(QString(99, 'a'), "x", QDateTime()));
  EXPECT_EQ(archive.bytes().size(), 512 + 512 + 1024);
}

}  // namespace
