/*
 * Holds the one ordered table of panes with each one's key, title and symbol name; the
 * function-local static is built on first call and returned by reference thereafter.
 */
#include "SidebarItem.h"

const QList<SidebarItemInfo>& sidebarItems() {
  static const QList<SidebarItemInfo> items = {
      {SidebarItem::Stream, "stream", "Stream", "antenna.radiowaves.left.and.right"},
      {SidebarItem::Smoothness, "smoothness", "Smoothness", "waveform.path.ecg"},
      {SidebarItem::Controllers, "controllers", "Controllers", "gamecontroller"},
      {SidebarItem::Plugin, "plugin", "UE Plugin", "puzzlepiece.extension"},
      {SidebarItem::Lab, "lab", "Lab", "flask"},
      {SidebarItem::Logs, "logs", "Logs", "chart.bar.xaxis"},
      {SidebarItem::About, "about", "About", "info.circle"},
  };
  return items;
}
