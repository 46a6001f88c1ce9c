// The application: the settings model, the runtime controller, the window,
// the tray menu and the launch splash.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class DashboardWindow;
class KestConfig;
class RuntimeController;
class SplashWindow;
class TrayMenu;

class KestDashboardApp : public QObject {
  Q_OBJECT

 public:
  KestDashboardApp();
  ~KestDashboardApp() override;

  KestConfig& config() { return *config_; }
  RuntimeController& controller() { return *controller_; }
  DashboardWindow& window() { return *window_; }
  TrayMenu& tray() { return *tray_; }

  // Shows the splash for five seconds, then the window.
  void startWithSplash();
  void openDashboard();

 private:
  std::unique_ptr<KestConfig> config_;
  std::unique_ptr<RuntimeController> controller_;
  std::unique_ptr<DashboardWindow> window_;
  std::unique_ptr<TrayMenu> tray_;
  QPointer<SplashWindow> splash_;
};
