// The panes of the dashboard window, in sidebar order.
#pragma once

#include <QList>
#include <QString>

enum class SidebarItem { Stream, Smoothness, Controllers, Plugin, Lab, Logs, About };

struct SidebarItemInfo {
  SidebarItem item;
  QString key;     // file-name friendly ("stream")
  QString title;   // "Stream"
  QString symbol;  // "antenna.radiowaves.left.and.right"
};

const QList<SidebarItemInfo>& sidebarItems();
