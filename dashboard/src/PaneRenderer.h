// Renders every pane of the window (and the splash) to PNG files, for
// documentation and for checking the layout without a display.
#pragma once

#include <QString>
#include <QStringList>

class DashboardWindow;

class PaneRenderer {
 public:
  // Writes <dir>/<pane key>.png for each pane and <dir>/splash.png; returns
  // the files written.
  static QStringList render(DashboardWindow& window, const QString& dir);
};
