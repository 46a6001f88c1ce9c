/*
 * Carries out the command-line activate, deactivate and status verbs against a RuntimeController.
 * It writes aligned "Label: value" lines to out, and warnings and failures to err. Each verb first
 * asks the controller to act or refresh, then reads the controller's state back. Both the printed
 * lines and the exit code therefore reflect what the controller reports afterwards, not what the
 * call set out to do. Every verb prints the active-runtime line first.
 */
#include "DashboardVerbs.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextStream>

#include "ActiveRuntimeFile.h"
#include "RuntimeController.h"
#include "StatusPresentation.h"

namespace {

// Pads the label to 17 characters so the values line up; "Active runtime:" has 15 characters and
// gets two spaces. A longer label is not cut, because leftJustified truncates only when asked to.
QString field(const QString& name, const QString& value) { return name.leftJustified(17) + value + u'\n'; }

QString updatedText(qint64 updatedAtMs) {
  // Zero or negative means the snapshot carries no time. Otherwise a time 30 s in the past prints
  // as its ISO UTC form followed by " (30 s ago)"; if that clock is ahead of this machine, the
  // count is negative.
  if (updatedAtMs <= 0) return QStringLiteral("unknown");
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(updatedAtMs, Qt::UTC);
  const qint64 ago = at.secsTo(QDateTime::currentDateTimeUtc());
  return at.toString(Qt::ISODate) + QStringLiteral(" (%1 s ago)").arg(ago);
}

}  // namespace

int DashboardVerbs::run(Verb verb, RuntimeController& controller, QTextStream& out, QTextStream& err) {
  switch (verb) {
    case Verb::Activate: return activate(controller, out, err);
    case Verb::Deactivate: return deactivate(controller, out, err);
    case Verb::Status: return status(controller, out);
  }
  // Reached only if verb holds a value outside the enum.
  return 1;
}

QString DashboardVerbs::activeRuntimeLine(const RuntimeController& controller) {
  const ActiveRuntimeFile file(controller.activeRuntimePath());
  switch (file.owner()) {
    case ActiveRuntimeFile::Owner::Quorvane:
      return field(QStringLiteral("Active runtime:"),
                   QStringLiteral("Quorvane (%1 -> %2)").arg(file.path(), file.describe()));
    case ActiveRuntimeFile::Owner::Other:
      return field(QStringLiteral("Active runtime:"),
                   QStringLiteral("another runtime (%1 -> %2)").arg(file.path(), file.describe()));
    // None leaves the switch and falls through to the shared line below, as would any owner value
    // not listed here.
    case ActiveRuntimeFile::Owner::None:
      break;
  }
  return field(QStringLiteral("Active runtime:"), QStringLiteral("none (%1 does not exist)").arg(file.path()));
}

int DashboardVerbs::activate(RuntimeController& controller, QTextStream& out, QTextStream& err) {
  // This is only a warning: activation still goes ahead even when the manifest file is absent.
  if (!QFileInfo(controller.runtimeManifest()).isFile()) {
    err << "KestDashboard: warning: the runtime manifest " << controller.runtimeManifest()
        << " does not exist; the OpenXR loader will not find the runtime until it does\n";
  }
  const RuntimeController::ActivationChange change = controller.activate();
  out << activeRuntimeLine(controller);
  // Success is judged by the controller's state after the call, not by change.
  if (!controller.runtimeActive()) {
    err << "KestDashboard: could not make Quorvane the active OpenXR runtime\n";
    return 1;
  }
  // A runtime that activation set aside is named, so the user knows --deactivate restores it.
  if (!change.keptAside.isEmpty()) {
    out << field(QStringLiteral("Kept aside:"),
                 QStringLiteral("%1 (--deactivate puts it back)").arg(change.keptAside));
  }
  return 0;
}

int DashboardVerbs::deactivate(RuntimeController& controller, QTextStream& out, QTextStream& err) {
  const RuntimeController::ActivationChange change = controller.deactivate();
  out << activeRuntimeLine(controller);
  if (controller.runtimeActive()) {
    err << "KestDashboard: could not remove " << controller.activeRuntimePath() << '\n';
    return 1;
  }
  if (change.restored) out << field(QStringLiteral("Restored:"), QStringLiteral("the runtime Quorvane replaced"));
  return 0;
}

int DashboardVerbs::status(RuntimeController& controller, QTextStream& out) {
  // Rereads the status file first, so status() and appName() reflect the file as it is now.
  controller.refreshStatus();
  const RuntimeStatusSnapshot& s = controller.status();
  out << activeRuntimeLine(controller)
      << field(QStringLiteral("Status:"),
               StatusPresentation::text(controller.runtimeActive(), controller.appName(), controller.streaming()));
  // An empty application name means no runtime is running. The verb prints where it looked and
  // returns 1, so a script can test for a running runtime.
  const bool running = !controller.appName().isEmpty();
  if (!running) {
    out << field(QStringLiteral("Application:"), QStringLiteral("none: no runtime is running"))
        << field(QStringLiteral("Status file:"), controller.statusPath());
    return 1;
  }
  // A non-positive process id prints as "unknown" rather than as a number.
  const QString process = s.processId > 0 ? QString::number(s.processId) : QStringLiteral("unknown");
  out << field(QStringLiteral("Application:"), QStringLiteral("%1 (process %2)").arg(s.appName, process));
  if (s.streaming) {
    out << field(QStringLiteral("Streaming:"), QStringLiteral("yes, over %1").arg(s.transport))
        << field(QStringLiteral("Headset:"),
                 QStringLiteral("%1 (%2) at %3").arg(s.clientName, s.deviceType, s.clientIp));
    if (!s.encoder.isEmpty()) out << field(QStringLiteral("Encoder:"), s.encoder);
  } else if (!controller.streamStartFailure().isEmpty()) {
    out << field(QStringLiteral("Streaming:"),
                 QStringLiteral("no, the stream could not start: %1").arg(controller.streamStartFailure()));
  } else {
    out << field(QStringLiteral("Streaming:"), QStringLiteral("no, waiting for a headset"));
  }
  out << field(QStringLiteral("Updated:"), updatedText(s.updatedAtMs))
      << field(QStringLiteral("Status file:"), controller.statusPath());
  return 0;
}
