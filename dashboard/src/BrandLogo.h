// The brand logo: "logo.png" from the program's resources when present,
// else the "visionpro" symbol.
#pragma once

#include <QPixmap>
#include <QString>

class BrandLogo {
 public:
  // Resource folders searched: beside the program, its "resources" folder,
  // and ../share/quorvane of an installed program.
  static QString findResource(const QString& fileName);
  static QPixmap pixmap(int size);
};
