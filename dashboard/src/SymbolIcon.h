// The window's symbol images, drawn in code so the dashboard looks the same
// on every desktop (no icon theme needed). Names follow the symbol names the
// design uses ("gamecontroller", "info.circle", ...); an unknown name draws
// a plain circle.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class SymbolIcon {
 public:
  static QPixmap pixmap(const QString& name, int size, const QColor& color);
  static QIcon icon(const QString& name, const QColor& color = QColor(0x3a, 0x3a, 0x3c));
};
