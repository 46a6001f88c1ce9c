// One dashboard per user. The first launch listens on a local socket; a
// later launch finds it there, asks it to show its window and exits, so a
// dashboard whose window was closed can always be brought back.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(QString name, QObject* parent = nullptr);

  // The socket name for this user.
  static QString defaultName();

  // True when no other dashboard answers: this one then listens for later
  // launches. False when another one answered; it was asked to show itself.
  bool claim();

 signals:
  // A later launch asked this dashboard to show its window.
  void activationRequested();

 private:
  QString name_;
  QLocalServer* server_ = nullptr;
};
