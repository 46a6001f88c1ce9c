// Reads the status file the runtime rewrites after every change.
#pragma once

#include <QString>

struct RuntimeStatusSnapshot {
  bool readable = false;  // false: missing, unreadable, not JSON or not an object
  QString appName;
  bool streaming = false;
  QString clientName;
  QString clientIp;
  qint64 processId = 0;
  QString transport;
  QString deviceType;
  QString encoder;  // the video encoder the stream opened last; empty before
  qint64 updatedAtMs = 0;  // 0: not given
};

class RuntimeStatusReader {
 public:
  static RuntimeStatusSnapshot read(const QString& path);
  // Whether the process that wrote a runtime file (its process_id) still
  // exists on this machine.
  static bool processRuns(qint64 processId);
};
