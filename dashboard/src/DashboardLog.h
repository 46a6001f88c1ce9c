// The dashboard's lines in the runtime's diagnostics log runtime.log:
// "<ms since 1970> kest-D91f-dash <message>". Write failures are ignored.
#pragma once

#include <QString>

class DashboardLog {
 public:
  static void write(const QString& message);
  // The file the lines go to (empty without a home folder).
  static QString path();
};
