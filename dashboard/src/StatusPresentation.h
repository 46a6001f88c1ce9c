// The status line under every pane and its dot colour, derived from the
// runtime controller's published values alone.
#pragma once

#include <QColor>
#include <QString>

class StatusPresentation {
 public:
  enum class Dot { Secondary, Green, Orange };

  static QString text(bool runtimeActive, const QString& appName, bool streaming);
  static Dot dot(bool runtimeActive, bool streaming);
  static QColor color(Dot dot);
  static QString activationButtonText(bool runtimeActive);
};
