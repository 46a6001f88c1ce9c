// "Save diagnostics…": one tar archive a user can attach to a bug report,
// holding the current logs, config.json, the status file, the last
// statistics file and the runtime's and the dashboard's versions.
#pragma once

#include <QString>
#include <QStringList>

class DiagnosticsArchive {
 public:
  struct Sources {
    QStringList logDirs;  // every regular file directly inside goes under logs/
    QString settingsFile;
    QString statusFile;
    QString streamStatsFile;
    QString dashboardVersion;
  };
  // The folders and files of this user, as the dashboard finds them.
  static Sources current();

  // The archive's top folder; every member lies under it.
  static QString folderName();
  // Writes the archive whole (or not at all); returns the members written,
  // empty with *error set when the archive could not be written.
  static QStringList write(const QString& archivePath, const Sources& sources, QString* error = nullptr);
  // "quorvane-diagnostics-<yyyyMMdd-HHmmss>.tar" in the home folder.
  static QString defaultPath();
};
