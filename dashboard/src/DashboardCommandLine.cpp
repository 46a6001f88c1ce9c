/*
 * Declares the dashboard's options on one QCommandLineParser, sets the application's identity, and
 * reduces the parsed options to at most one action. consoleOnly() works on raw argv before any
 * application object exists. process() must run before the parser's isSet() and value() answers
 * mean anything, and verb() then checks that the action options do not conflict.
 */
#include "DashboardCommandLine.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>

#include "quorvane_version.h"

DashboardCommandLine::DashboardCommandLine()
    : render_(QStringLiteral("render-panes"), QStringLiteral("Render every pane to DIR as PNG and exit."),
              QStringLiteral("DIR")),
      noSplash_(QStringLiteral("no-splash"), QStringLiteral("Open the window without the splash.")),
      activate_(QStringLiteral("activate"),
                QStringLiteral("Make Quorvane the active OpenXR runtime, as the Runtime pane's button does, "
                               "and exit (status 1 when it could not be made active).")),
      deactivate_(QStringLiteral("deactivate"),
                  QStringLiteral("Stop Quorvane being the active OpenXR runtime, putting back the runtime "
                                 "it replaced, and exit (status 1 when it is still active).")),
      status_(QStringLiteral("status"),
              QStringLiteral("Print whether Quorvane is active and what the runtime reports, and exit "
                             "(status 1 when no runtime is running).")) {
  parser_.setApplicationDescription(QStringLiteral("Settings and activation of the Quorvane OpenXR runtime."));
  parser_.addHelpOption();
  parser_.addVersionOption();
  // All five options are registered here; only --render-panes takes a value (DIR).
  for (const QCommandLineOption* option : {&render_, &noSplash_, &activate_, &deactivate_, &status_}) {
    parser_.addOption(*option);
  }
}

void DashboardCommandLine::setIdentity() {
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
  QCoreApplication::setApplicationName(QStringLiteral("KestDashboard"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("kestdashboard"));
}

bool DashboardCommandLine::consoleOnly(int argc, char** argv) {
  // Only exact matches count: forms such as "--status=x" or combined short flags are not matched
  // here.
  static const char* const kConsole[] = {"--activate", "--deactivate", "--status", "--version", "-v",
                                         "--help",     "--help-all",   "-h",       "-?"};
  for (int i = 1; i < argc; ++i) {
    for (const char* name : kConsole) {
      if (std::strcmp(argv[i], name) == 0) return true;
    }
  }
  return false;
}

void DashboardCommandLine::process(const QCoreApplication& app) { parser_.process(app); }

std::optional<DashboardVerbs::Verb> DashboardCommandLine::verb(QString* error) const {
  std::optional<DashboardVerbs::Verb> found;
  // --render-panes counts toward the total so it cannot be combined with a verb, though it is
  // never returned as one.
  int given = renderPanes() ? 1 : 0;
  const std::pair<const QCommandLineOption*, DashboardVerbs::Verb> verbs[] = {
      {&activate_, DashboardVerbs::Verb::Activate},
      {&deactivate_, DashboardVerbs::Verb::Deactivate},
      {&status_, DashboardVerbs::Verb::Status}};
  for (const auto& [option, verb] : verbs) {
    if (!parser_.isSet(*option)) continue;
    found = verb;
    ++given;
  }
  // For example, --activate --render-panes gives 2 and an error. No options give 0 and an empty
  // optional with *error untouched, so callers tell the two cases apart by the message.
  if (given > 1) {
    if (error) *error = QStringLiteral("give one of --activate, --deactivate, --status and --render-panes");
    return std::nullopt;
  }
  return found;
}
