#include "KestDashboardApp.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include "DashboardPaths.h"
#include "DashboardWindow.h"
#include "KestConfig.h"
#include "RuntimeController.h"
#include "SplashWindow.h"
#include "TrayMenu.h"

KestDashboardApp::KestDashboardApp() {
  config_ = std::make_unique<KestConfig>(DashboardPaths::settingsFile());
  config_->load();
  controller_ = std::make_unique<RuntimeController>();
  QPointer<KestConfig> config(config_.get());
  controller_->setAudioWanted([config] { return !config || config->values().audioEnabled; });
  window_ = std::make_unique<DashboardWindow>(config_.get(), controller_.get());
  tray_ = std::make_unique<TrayMenu>(controller_.get());
  connect(tray_.get(), &TrayMenu::openDashboardRequested, this, &KestDashboardApp::openDashboard);
  // The tray item keeps the dashboard running and reopens the window.
  // Without a tray nothing could reopen or quit a hidden dashboard, so
  // closing the window quits.
  QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());
}

KestDashboardApp::~KestDashboardApp() {
  if (splash_) delete splash_;
}

void KestDashboardApp::startWithSplash() {
  // The window stays hidden behind the splash until it has faded out.
  splash_ = new SplashWindow;
  splash_->fadeIn(2500);
  QTimer::singleShot(5000, this, [this] {
    if (!splash_) {
      openDashboard();
      return;
    }
    connect(splash_, &SplashWindow::faded, this, &KestDashboardApp::openDashboard);
    splash_->fadeOut(600);
  });
}

void KestDashboardApp::openDashboard() {
  window_->setWindowOpacity(1.0);
  window_->show();
  window_->raise();
  window_->activateWindow();
}
