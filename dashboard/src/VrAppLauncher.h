// Starts a VR program with the Quorvane runtime forced on it through
// XR_RUNTIME_JSON, detached from the dashboard.
#pragma once

#include <QString>
#include <QStringList>

class VrAppLauncher {
 public:
  struct Command {
    QString program;
    QStringList arguments;
    QString workingDirectory;
  };

  // An executable runs as it is; a .desktop entry runs its Exec line (field
  // codes removed, Path as working folder). False for anything else.
  static bool commandFor(const QString& path, Command* command);
  static bool launch(const QString& path, const QString& manifest, qint64* pid = nullptr);
};
