// What the runtime controller needs of the audio tap; lets the controller's
// decisions be checked without a sound server.
#pragma once

#include <QString>

class AudioTapInterface {
 public:
  virtual ~AudioTapInterface() = default;
  virtual void start(qint64 pid, const QString& ip, bool global) = 0;
  virtual void stop() = 0;
  virtual void requestPermissionEarly() = 0;
  virtual bool isRunning() const = 0;
  virtual qint64 runningPid() const = 0;
  virtual QString clientIp() const = 0;
};
