/*
 * Shows a tray icon whose menu has a disabled line stating whether the runtime is active, an
 * action that toggles activation through the controller, one that emits openDashboardRequested,
 * and Quit. refresh relabels the first two from the controller each time it changes.
 */
#include "TrayMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "RuntimeController.h"
#include "SymbolIcon.h"

TrayMenu::TrayMenu(RuntimeController* controller, QObject* parent)
    : QObject(parent), controller_(controller), menu_(new QMenu), tray_(new QSystemTrayIcon(this)) {
  state_ = menu_->addAction(QString());
  state_->setEnabled(false);
  menu_->addSeparator();
  toggle_ = menu_->addAction(QString());
  menu_->addSeparator();
  open_ = menu_->addAction(QStringLiteral("Open dashboard"));
  menu_->addSeparator();
  quit_ = menu_->addAction(QStringLiteral("Quit"));

  // controller_ must be non-null, since it is connected here and dereferenced in refresh without a
  // check.
  connect(toggle_, &QAction::triggered, controller_, &RuntimeController::toggleActivation);
  connect(open_, &QAction::triggered, this, &TrayMenu::openDashboardRequested);
  connect(quit_, &QAction::triggered, qApp, &QApplication::quit);
  connect(controller_, &RuntimeController::changed, this, &TrayMenu::refresh);

  tray_->setIcon(SymbolIcon::icon(QStringLiteral("visionpro")));
  tray_->setToolTip(QStringLiteral("Quorvane"));
  tray_->setContextMenu(menu_);
  // Without a tray (a bare X server) the window's own button still works.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
  refresh();
}

// Deletes the parentless menu created in the constructor.
TrayMenu::~TrayMenu() { delete menu_; }

void TrayMenu::refresh() {
  const bool active = controller_->runtimeActive();
  state_->setText(active ? QStringLiteral("Runtime active") : QStringLiteral("Runtime inactive"));
  toggle_->setText(active ? QStringLiteral("Deactivate runtime") : QStringLiteral("Activate runtime"));
}
