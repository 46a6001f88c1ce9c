/*
 * Locates the installer script and runs it with bash, one run at a time. Whether the run ends
 * normally or fails to start, process_ is cleared before finished is emitted. running() is
 * therefore false inside any handler of finished.
 */
#include "PluginInstaller.h"

#include <QFileInfo>

PluginInstaller::PluginInstaller(QObject* parent) : QObject(parent) {}

QString PluginInstaller::findScript(const QString& resourcesDir, const QString& rememberedRepo,
                                    const QString& home) {
  // The bundled script sits under UEPlugin in the resources folder; it is only checked when that
  // folder is given.
  const QString bundled = resourcesDir + QStringLiteral("/UEPlugin") + kScriptRelative;
  if (!resourcesDir.isEmpty() && QFileInfo(bundled).isFile()) return bundled;
  const QString remembered = rememberedRepo + kScriptRelative;
  if (!rememberedRepo.isEmpty() && QFileInfo(remembered).isFile()) return remembered;
  // The home fallback is also checked for existence, so an empty result means none of the three
  // exists.
  const QString fallback = home + QStringLiteral("/Projects/KESTUeHost") + kScriptRelative;
  if (QFileInfo(fallback).isFile()) return fallback;
  return {};
}

void PluginInstaller::run(const QString& script, const QString& project) {
  // A run requested while one is active is dropped, and no finished signal follows for it.
  if (process_) return;
  process_ = new QProcess(this);
  process_->setProcessChannelMode(QProcess::MergedChannels);
  connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
    // With merged channels, readAll returns stdout and stderr interleaved as the script wrote
    // them.
    const QString output = QString::fromUtf8(process_->readAll());
    process_->deleteLater();
    process_ = nullptr;
    // Success needs both a normal exit and code 0, so a crash counts as a failure whatever its
    // code.
    emit finished(output, status == QProcess::NormalExit && exitCode == 0);
  });
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // QProcess emits no finished after FailedToStart, so this handler alone reports that case.
    // Other errors are left for the finished handler.
    if (error != QProcess::FailedToStart) return;
    const QString message = QStringLiteral("Failed to run installer: ") + process_->errorString();
    process_->deleteLater();
    process_ = nullptr;
    emit finished(message, false);
  });
  process_->start(QStringLiteral("/bin/bash"), {script, project});
}
