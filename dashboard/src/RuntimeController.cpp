/*
 * Ties the dashboard to the runtime. The constructor takes every path, the settings store, the
 * audio tap and the liveness check from Options, using defaults for empty ones, then reads who
 * owns the active-runtime file. Unless oneShot is set, it re-applies a remembered activation, asks
 * the tap for permission after a warm-up and polls the status file on a timer. Each poll drops a
 * status whose writer process is gone, publishes differences through changed() and starts,
 * restarts or stops the audio tap to match. activate() and deactivate() store the choice so
 * reassertIfWanted() can restore it at the next start.
 */
#include "RuntimeController.h"

#include <QDateTime>
#include <QFileDialog>
#include <QPointer>
#include <QSettings>

#include "ActiveRuntimeFile.h"
#include "AudioTap.h"
#include "DashboardLog.h"
#include "DashboardPaths.h"
#include "ManifestLocator.h"
#include "RuntimeStatusReader.h"
#include "StreamStatsReader.h"
#include "VrAppLauncher.h"

// Delegates with default Options, so every path and helper comes from its default and polling
// starts.
RuntimeController::RuntimeController(QObject* parent) : RuntimeController(Options{}, parent) {}

RuntimeController::RuntimeController(Options options, QObject* parent) : QObject(parent) {
  activeRuntimePath_ = options.activeRuntimePath.isEmpty() ? DashboardPaths::activeRuntimeFile()
                                                           : options.activeRuntimePath;
  statusPath_ = options.statusPath.isEmpty() ? DashboardPaths::statusFile() : options.statusPath;
  streamStatsPath_ = options.streamStatsPath.isEmpty() ? DashboardPaths::streamStatsFile() : options.streamStatsPath;
  runtimeManifest_ = options.manifest.isEmpty() ? ManifestLocator::resolve() : options.manifest;
  // An empty settingsPath uses the application's native QSettings store; any other path gives an
  // INI file there, kept separate from the native one.
  settings_ = options.settingsPath.isEmpty()
                  ? std::make_unique<QSettings>(QStringLiteral("Quorvane"), QStringLiteral("KestDashboard"))
                  : std::make_unique<QSettings>(options.settingsPath, QSettings::IniFormat);
  audioTap_ = options.tap ? std::move(options.tap) : std::make_unique<AudioTap>();
  processAlive_ = options.processAlive ? options.processAlive : RuntimeStatusReader::processRuns;

  // Reads the file before reassertIfWanted() so runtimeActive_ reflects the disk and activation is
  // attempted only when Quorvane does not already own it.
  refreshActivation();
  if (options.oneShot) return;
  reassertIfWanted();

  QPointer<RuntimeController> self(this);
  // The check on self skips the request if the controller is gone when the delay ends.
  QTimer::singleShot(options.warmupDelayMs, this, [self] {
    // audioWanted_ is read when the timer fires, so a setAudioWanted() call made after
    // construction still decides.
    if (self && self->audioWanted_()) self->audioTap_->requestPermissionEarly();
  });
  connect(&timer_, &QTimer::timeout, this, &RuntimeController::pollStatus);
  timer_.start(options.pollIntervalMs);
}

RuntimeController::~RuntimeController() {
  timer_.stop();
  audioTap_->stop();
}

RuntimeController::ActivationChange RuntimeController::activate() {
  ActiveRuntimeFile file(activeRuntimePath_);
  ActivationChange change;
  // keptAside receives where another runtime's file was moved. Even when pointing fails, the wish
  // below is stored as true, so the next start tries again.
  if (!file.pointAt(runtimeManifest_, &change.keptAside)) {
    DashboardLog::write(QStringLiteral("activation: could not point %1 at %2 (current: %3)")
                            .arg(activeRuntimePath_, runtimeManifest_, file.describe()));
  } else if (!change.keptAside.isEmpty()) {
    DashboardLog::write(QStringLiteral("activation: previous runtime kept as %1").arg(change.keptAside));
  }
  settings_->setValue(kWasActiveKey, true);
  settings_->sync();
  refreshActivation();
  return change;
}

RuntimeController::ActivationChange RuntimeController::deactivate() {
  ActiveRuntimeFile file(activeRuntimePath_);
  ActivationChange change;
  // removeIfOurs() fails when the file names another runtime; that file is left untouched, yet the
  // stored wish is still cleared.
  if (!file.removeIfOurs(&change.restored)) {
    DashboardLog::write(QStringLiteral("deactivation: %1 names another runtime (%2); left as it is")
                            .arg(activeRuntimePath_, file.describe()));
  } else if (change.restored) {
    DashboardLog::write(QStringLiteral("deactivation: previous runtime restored (%1)").arg(file.describe()));
  }
  settings_->setValue(kWasActiveKey, false);
  settings_->sync();
  refreshActivation();
  return change;
}

void RuntimeController::toggleActivation() {
  // Decides from the cached runtimeActive_, which refreshActivation() set after the last
  // construction, activation or deactivation.
  if (runtimeActive_) {
    deactivate();
  } else {
    activate();
  }
}

void RuntimeController::refreshActivation() {
  // Only a file owned by Quorvane counts as active; a missing file or another runtime's file reads
  // as inactive. changed() fires only when the value flips.
  const bool active = ActiveRuntimeFile(activeRuntimePath_).owner() == ActiveRuntimeFile::Owner::Quorvane;
  if (active != runtimeActive_) {
    runtimeActive_ = active;
    emit changed();
  }
}

void RuntimeController::reassertIfWanted() {
  // Activates only when the stored choice says on and the file does not already name Quorvane, for
  // instance when another runtime's file replaced ours.
  if (settings_->value(kWasActiveKey, false).toBool() && !runtimeActive_) activate();
}

void RuntimeController::pollStatus() {
  refreshStatus();
  // A status cleared by refreshStatus() or one that could not be read means nothing streams, so
  // the tap is stopped.
  if (!status_.readable) {
    audioTap_->stop();
    return;
  }
  updateTap(status_);
}

void RuntimeController::refreshStatus() {
  RuntimeStatusSnapshot status = RuntimeStatusReader::read(statusPath_);
  // A file left behind by a process that has ended describes nothing.
  if (status.readable && status.processId > 0 && !processAlive_(status.processId)) {
    status = RuntimeStatusSnapshot{};
  }
  applyStatus(status, readStartFailure(status));
}

QString RuntimeController::readStartFailure(const RuntimeStatusSnapshot& status) const {
  // Stream stats are read only while an application is named but not yet streaming; in every other
  // case the empty result clears any earlier failure.
  if (status.appName.isEmpty() || status.streaming) return {};
  const StreamStatsSample sample = StreamStatsReader::read(streamStatsPath_);
  return StreamStatsReader::startFailure(sample, QDateTime::currentMSecsSinceEpoch(), processAlive_);
}

void RuntimeController::applyStatus(const RuntimeStatusSnapshot& status, const QString& startFailure) {
  // encoder is compared with the previous snapshot because it has no published field of its own.
  // Fields such as clientIp or updatedAtMs are not compared, so a change in them alone emits
  // nothing, though status_ is still replaced.
  const bool differs = status.appName != appName_ || status.streaming != streaming_ ||
                       status.clientName != clientName_ || status.encoder != status_.encoder ||
                       startFailure != streamStartFailure_;
  streamStartFailure_ = startFailure;
  status_ = status;
  appName_ = status.appName;
  streaming_ = status.streaming;
  clientName_ = status.clientName;
  if (differs) emit changed();
}

void RuntimeController::updateTap(const RuntimeStatusSnapshot& status) {
  // All four must hold: streaming, a client address, a known pid and the audio wish.
  const bool wanted = status.streaming && !status.clientIp.isEmpty() && status.processId > 0 && audioWanted_();
  if (!wanted) {
    audioTap_->stop();
    return;
  }
  AudioTapInterface& tap = *audioTap_;
  // Keeps a capture that already serves this pid and client instead of restarting it on every
  // poll; otherwise stops before starting so only one capture runs.
  if (tap.isRunning() && tap.runningPid() == status.processId && tap.clientIp() == status.clientIp) return;
  tap.stop();
  tap.start(status.processId, status.clientIp, false);
}

bool RuntimeController::launchProgram(const QString& path, qint64* pid) {
  // pid is passed through to VrAppLauncher::launch.
  const bool started = VrAppLauncher::launch(path, runtimeManifest_, pid);
  if (!started) DashboardLog::write(QStringLiteral("launch of %1 failed").arg(path));
  return started;
}

void RuntimeController::launchVRApp(QWidget* parent) {
  const QString path = QFileDialog::getOpenFileName(
      parent, QStringLiteral("Choose a VR app to launch (it will use the Quorvane runtime)"), QString(),
      QStringLiteral("VR programs (*.desktop *);;Desktop entries (*.desktop)"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  launchProgram(path);
}
