// KestDashboard's command line. Verbs, --version and --help need no window
// (and no display), so they are recognised before any application object
// exists; everything else opens the window.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <optional>

#include "DashboardVerbs.h"

class QCoreApplication;

class DashboardCommandLine {
 public:
  DashboardCommandLine();

  // Organisation, name, version and desktop entry of the application.
  static void setIdentity();
  // The raw arguments ask for the console only: a verb, --version or --help.
  static bool consoleOnly(int argc, char** argv);

  // Parses app's arguments; prints help, the version or an error and exits
  // where Qt's parser does.
  void process(const QCoreApplication& app);
  // The one verb given, if any. Several verbs, or a verb with
  // --render-panes, are an error: the message goes to *error.
  std::optional<DashboardVerbs::Verb> verb(QString* error) const;
  bool renderPanes() const { return parser_.isSet(render_); }
  QString renderDir() const { return parser_.value(render_); }
  bool noSplash() const { return parser_.isSet(noSplash_); }

 private:
  QCommandLineParser parser_;
  QCommandLineOption render_;
  QCommandLineOption noSplash_;
  QCommandLineOption activate_;
  QCommandLineOption deactivate_;
  QCommandLineOption status_;
};
