// KestDashboard: the settings and control app of Quorvane.
//
//   KestDashboard                    tray item, splash, then the window
//   KestDashboard --no-splash        the window at once
//   KestDashboard --render-panes DIR every pane as DIR/<pane>.png, then exit
#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

#include "DashboardWindow.h"
#include "KestDashboardApp.h"
#include "RuntimeController.h"
#include "PaneRenderer.h"
#include "SidebarItem.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quorvane"));
  QApplication::setApplicationName(QStringLiteral("KestDashboard"));
  QApplication::setQuitOnLastWindowClosed(false);  // the tray item keeps running

  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption render(QStringLiteral("render-panes"), QStringLiteral("Render every pane to DIR as PNG and exit."),
                            QStringLiteral("DIR"));
  QCommandLineOption noSplash(QStringLiteral("no-splash"), QStringLiteral("Open the window without the splash."));
  parser.addOption(render);
  parser.addOption(noSplash);
  parser.process(app);

  KestDashboardApp dashboard;
  if (parser.isSet(render)) {
    dashboard.controller().pollStatus();  // show the current status, not the start-up one
    const QStringList files = PaneRenderer::render(dashboard.window(), parser.value(render));
    QTextStream out(stdout);
    for (const QString& file : files) out << file << '\n';
    return files.size() == sidebarItems().size() + 1 ? 0 : 1;
  }
  if (parser.isSet(noSplash)) {
    dashboard.openDashboard();
  } else {
    dashboard.startWithSplash();
  }
  return app.exec();
}
