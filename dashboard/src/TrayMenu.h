// The tray item "Quorvane" and its menu: the runtime state, the activation
// toggle, "Open dashboard" and "Quit".
#pragma once

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;
class RuntimeController;

class TrayMenu : public QObject {
  Q_OBJECT

 public:
  explicit TrayMenu(RuntimeController* controller, QObject* parent = nullptr);
  ~TrayMenu() override;

  QMenu* menu() const { return menu_; }
  QAction* stateAction() const { return state_; }
  QAction* toggleAction() const { return toggle_; }
  QAction* openAction() const { return open_; }
  QAction* quitAction() const { return quit_; }

 signals:
  void openDashboardRequested();

 private:
  void refresh();

  RuntimeController* controller_;
  QMenu* menu_;
  QSystemTrayIcon* tray_;
  QAction* state_;
  QAction* toggle_;
  QAction* open_;
  QAction* quit_;
};
