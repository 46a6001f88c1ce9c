#include "DashboardLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "DashboardPaths.h"

QString DashboardLog::path() {
  const QString dir = DashboardPaths::logsDir();
  return dir.isEmpty() ? QString() : dir + QStringLiteral("/runtime.log");
}

// Called from the audio thread as well; each line is one append of one
// buffer, so lines from different threads do not interleave.
void DashboardLog::write(const QString& message) {
  const QString file = path();
  if (file.isEmpty()) return;
  QDir().mkpath(DashboardPaths::logsDir());
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const QByteArray line = QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + " kest-D91f-dash " +
                          message.toUtf8() + '\n';
  out.write(line);
}
