// KestDashboard: the settings and control app of Quorvane.
//
//   KestDashboard                    tray item, splash, then the window
//   KestDashboard --no-splash        the window at once
//   KestDashboard --render-panes DIR every pane as DIR/<pane>.png, then exit
//   KestDashboard --activate | --deactivate | --status | --version
//                                    no window: for headless machines and scripts
// A launch while a dashboard runs shows that one's window instead.
#include <QApplication>
#include <QTextStream>

#include "DashboardCommandLine.h"
#include "DashboardVerbs.h"
#include "DashboardWindow.h"
#include "KestDashboardApp.h"
#include "SingleInstance.h"
#include "RuntimeController.h"
#include "PaneRenderer.h"
#include "SidebarItem.h"

namespace {

int runVerb(DashboardVerbs::Verb verb) {
  RuntimeController::Options options;
  options.oneShot = true;
  RuntimeController controller(std::move(options));
  QTextStream out(stdout);
  QTextStream err(stderr);
  return DashboardVerbs::run(verb, controller, out, err);
}

}  // namespace

int main(int argc, char** argv) {
  DashboardCommandLine::setIdentity();
  DashboardCommandLine commandLine;
  if (DashboardCommandLine::consoleOnly(argc, argv)) {
    QCoreApplication app(argc, argv);
    commandLine.process(app);  // --help and --version end here
    QString error;
    const auto verb = commandLine.verb(&error);
    if (!verb) {
      QTextStream(stderr) << "KestDashboard: " << (error.isEmpty() ? QStringLiteral("nothing to do") : error) << '\n';
      return 2;
    }
    return runVerb(*verb);
  }

  QApplication app(argc, argv);
  commandLine.process(app);

  SingleInstance instance(SingleInstance::defaultName());
  if (!commandLine.renderPanes() && !instance.claim()) return 0;  // the running dashboard shows its window
  KestDashboardApp dashboard;
  QObject::connect(&instance, &SingleInstance::activationRequested, &dashboard, &KestDashboardApp::openDashboard);
  if (commandLine.renderPanes()) {
    dashboard.controller().pollStatus();  // show the current status, not the start-up one
    const QStringList files = PaneRenderer::render(dashboard.window(), commandLine.renderDir());
    QTextStream out(stdout);
    for (const QString& file : files) out << file << '\n';
    return files.size() == sidebarItems().size() + 1 ? 0 : 1;
  }
  if (commandLine.noSplash()) {
    dashboard.openDashboard();
  } else {
    dashboard.startWithSplash();
  }
  return app.exec();
}
