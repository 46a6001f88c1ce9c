#include "SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {

constexpr int kAnswerMs = 1000;

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

QString SingleInstance::defaultName() { return QStringLiteral("KestDashboard-%1").arg(::getuid()); }

bool SingleInstance::claim() {
  QLocalSocket other;
  other.connectToServer(name_);
  if (other.waitForConnected(kAnswerMs)) {
    other.write("show\n");
    other.waitForBytesWritten(kAnswerMs);
    other.disconnectFromServer();
    return false;
  }
  // Nobody answered: a socket file left by a dashboard that crashed is stale.
  QLocalServer::removeServer(name_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      emit activationRequested();
    }
  });
  // A dashboard that cannot listen still runs; later launches then open
  // windows of their own.
  server_->listen(name_);
  return true;
}
