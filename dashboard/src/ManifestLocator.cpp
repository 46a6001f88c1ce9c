/*
 * Picks the runtime manifest path from a program folder, an environment value and a home folder.
 * The no-argument resolve feeds it the running program's folder, KEST_RUNTIME_JSON and the user's
 * home.
 */
#include "ManifestLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
const QString kName = QStringLiteral("quorvane_runtime.json");
const QString kInstalledName = QStringLiteral("openxr_quorvane.json");

bool isFile(const QString& path) { return QFileInfo(path).isFile(); }
}  // namespace

QString ManifestLocator::resolve(const QString& programDir, const QString& envValue, const QString& home) {
  const QDir dir(programDir);
  const QString beside = dir.absoluteFilePath(kName);
  // Skipped for an empty programDir, because an empty QDir stands for the current folder.
  if (!programDir.isEmpty() && isFile(beside)) return QDir::cleanPath(beside);
  // The environment value is returned untouched, without checking that it exists or cleaning it.
  // It outranks both relative candidates.
  if (!envValue.isEmpty()) return envValue;
  if (!programDir.isEmpty()) {
    for (const QString& relative : {QStringLiteral("../runtime/") + kName,
                                    QStringLiteral("../share/openxr/1/") + kInstalledName}) {
      const QString candidate = QDir::cleanPath(dir.absoluteFilePath(relative));
      if (isFile(candidate)) return candidate;
    }
  }
  // Returned without an existence check.
  return QDir::cleanPath(home + QStringLiteral("/Projects/Quorvane/runtime/") + kName);
}

QString ManifestLocator::resolve() {
  return resolve(QCoreApplication::applicationDirPath(), qEnvironmentVariable("KEST_RUNTIME_JSON"),
                 QDir::homePath());
}
