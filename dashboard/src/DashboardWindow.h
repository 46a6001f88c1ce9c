// The main window: a sidebar of panes, the selected pane under a header with
// "Reset all", and a status bar with the activation button and a menu.
#pragma once

#include <QMap>
#include <QWidget>

#include "SidebarItem.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;
class KestConfig;
class RuntimeController;

class DashboardWindow : public QWidget {
  Q_OBJECT

 public:
  DashboardWindow(KestConfig* config, RuntimeController* controller, QWidget* parent = nullptr);

  void selectPane(SidebarItem item);
  SidebarItem selectedPane() const;
  QWidget* pane(SidebarItem item) const { return panes_.value(item); }

  QListWidget* sidebar() const { return sidebar_; }
  QLabel* titleLabel() const { return title_; }
  QPushButton* resetAllButton() const { return resetAll_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* statusDot() const { return dot_; }
  QPushButton* activationButton() const { return activation_; }
  QToolButton* moreButton() const { return more_; }

 private:
  QWidget* buildSidebar();
  QWidget* buildStatusBar();
  void refreshConfig();
  void refreshStatus();

  KestConfig* config_;
  RuntimeController* controller_;
  QListWidget* sidebar_;
  QLabel* title_;
  QPushButton* resetAll_;
  QStackedWidget* stack_;
  QMap<SidebarItem, QWidget*> panes_;
  QLabel* dot_;
  QLabel* status_;
  QPushButton* activation_;
  QToolButton* more_;
};
