/*
 * Shows the window at 900×680 and selects each sidebar pane in turn, grabbing each one to a PNG.
 * It then does the same for a freshly shown splash. Only files that saved are listed.
 */
#include "PaneRenderer.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include "DashboardWindow.h"
#include "SidebarItem.h"
#include "SplashWindow.h"

QStringList PaneRenderer::render(DashboardWindow& window, const QString& dir) {
  QStringList written;
  // If the folder cannot be created, returns an empty list without showing anything.
  if (!QDir().mkpath(dir)) return written;
  window.resize(900, 680);
  window.show();
  for (const SidebarItemInfo& info : sidebarItems()) {
    window.selectPane(info.item);
    // Letting events run lets the newly selected pane lay out and paint before it is grabbed.
    QApplication::processEvents();
    const QString file = QDir(dir).absoluteFilePath(info.key + QStringLiteral(".png"));
    if (window.grab().save(file)) written << file;
  }
  SplashWindow splash;
  splash.show();
  QApplication::processEvents();
  const QString file = QDir(dir).absoluteFilePath(QStringLiteral("splash.png"));
  if (splash.grab().save(file)) written << file;
  return written;
}
