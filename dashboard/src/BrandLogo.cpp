/*
 * Finds files relative to the executable and builds the logo pixmap, falling back to a drawn
 * symbol.
 */
#include "BrandLogo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "SymbolIcon.h"

QString BrandLogo::findResource(const QString& fileName) {
  const QDir dir(QCoreApplication::applicationDirPath());
  // Folders are tried in this order relative to the executable's folder, not the working
  // directory, and the first regular file wins.
  for (const QString& folder : {QStringLiteral("."), QStringLiteral("resources"), QStringLiteral("../share/quorvane")}) {
    const QString candidate = QDir::cleanPath(dir.absoluteFilePath(folder + QLatin1Char('/') + fileName));
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return {};
}

QPixmap BrandLogo::pixmap(int size) {
  const QString path = findResource(QStringLiteral("logo.png"));
  QPixmap logo;
  if (!path.isEmpty() && logo.load(path)) {
    // Scaled to fit a size-by-size square without distortion; a 200x100 image at size 96 becomes
    // 96x48.
    return logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return SymbolIcon::pixmap(QStringLiteral("visionpro"), size, QColor(0x3a, 0x3a, 0x3c));
}
