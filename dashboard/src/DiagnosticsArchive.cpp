/*
 * Gathers the log files, settings, status and statistics into an in-memory tar and writes it to
 * disk in one step. current() collects the source paths from DashboardPaths. write() reads each
 * source, keeping at most its last 16 MiB, notes any that could not be read, and ends with
 * versions.txt, which lists the versions and the missing members. The archive file is replaced
 * only once all of it has been written.
 */
#include "DiagnosticsArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "DashboardPaths.h"
#include "StreamStatsReader.h"
#include "TarArchive.h"
#include "quorvane_version.h"

namespace {

// Log files can be large; the newest part is what a report needs.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// Seeking to size minus the cap keeps the newest bytes. A 20 MiB log yields its last 16 MiB,
// starting 4 MiB in, so the first line kept may begin partway through.
QByteArray readTail(const QString& path, bool* ok) {
  QFile file(path);
  *ok = file.open(QIODevice::ReadOnly);
  if (!*ok) return {};
  if (file.size() > kMaxFileBytes) file.seek(file.size() - kMaxFileBytes);
  return file.readAll();
}

QString versionsText(const DiagnosticsArchive::Sources& sources, const QStringList& missing) {
  // The runtime version comes from the statistics file. When that file is unreadable or names no
  // version, the line says so instead of failing.
  const StreamStatsSample stats = StreamStatsReader::read(sources.streamStatsFile);
  QString text = QStringLiteral("dashboard: %1\n").arg(sources.dashboardVersion);
  text += stats.valid && !stats.runtimeVersion.isEmpty()
              ? QStringLiteral("runtime: %1 (process %2)\n").arg(stats.runtimeVersion).arg(stats.processId)
              : QStringLiteral("runtime: unknown (no statistics file names it)\n");
  text += QStringLiteral("written: %1\n").arg(QDateTime::currentDateTime().toString(Qt::ISODate));
  for (const QString& name : missing) text += QStringLiteral("missing: %1\n").arg(name);
  return text;
}

}  // namespace

DiagnosticsArchive::Sources DiagnosticsArchive::current() {
  Sources sources;
  // Log files are looked for both in the log folder and in the folder that holds the status file.
  sources.logDirs << DashboardPaths::logsDir() << QFileInfo(DashboardPaths::statusFile()).absolutePath();
  sources.settingsFile = DashboardPaths::settingsFile();
  sources.statusFile = DashboardPaths::statusFile();
  sources.streamStatsFile = DashboardPaths::streamStatsFile();
  sources.dashboardVersion = QStringLiteral(QUORVANE_VERSION);
  return sources;
}

QString DiagnosticsArchive::folderName() { return QStringLiteral("quorvane-diagnostics"); }

QString DiagnosticsArchive::defaultPath() {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  return QDir::home().filePath(QStringLiteral("quorvane-diagnostics-%1.tar").arg(stamp));
}

QStringList DiagnosticsArchive::write(const QString& archivePath, const Sources& sources, QString* error) {
  TarArchive archive;
  QStringList written, missing;
  const auto addFile = [&](const QString& path, const QString& member) {
    bool ok = false;
    // An empty path counts as missing without touching the file system, because ok stays false.
    const QByteArray contents = path.isEmpty() ? QByteArray() : readTail(path, &ok);
    if (!ok) {
      missing << member;
      return;
    }
    const QString name = folderName() + QLatin1Char('/') + member;
    // A member the tar writer refuses is listed neither as written nor as missing.
    if (archive.add(name, contents, QFileInfo(path).lastModified())) written << name;
  };
  for (const QString& dir : sources.logDirs) {
    if (dir.isEmpty()) continue;
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
      // The status and statistics files have their own places below.
      if (file.suffix() != QLatin1String("log")) continue;
      addFile(file.absoluteFilePath(), QStringLiteral("logs/") + file.fileName());
    }
  }
  addFile(sources.settingsFile, QStringLiteral("config.json"));
  addFile(sources.statusFile, QStringLiteral("runtime_status.json"));
  addFile(sources.streamStatsFile, QStringLiteral("stream_stats.json"));
  const QString versions = folderName() + QStringLiteral("/versions.txt");
  // versions.txt is added after every source, so it can list each one found missing above.
  if (archive.add(versions, versionsText(sources, missing).toUtf8(), QDateTime::currentDateTime())) {
    written << versions;
  }

  QSaveFile out(archivePath);
  // QSaveFile writes to a temporary file and renames it on commit, so a failure at any step leaves
  // an existing file at archivePath unchanged.
  if (!out.open(QIODevice::WriteOnly) || out.write(archive.bytes()) < 0 || !out.commit()) {
    if (error) *error = out.errorString();
    return {};
  }
  return written;
}
