#include "RuntimeStatusReader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

QString firstText(std::initializer_list<QJsonValue> candidates) {
  for (const QJsonValue& value : candidates) {
    if (value.isString()) return value.toString();
  }
  return {};
}

}  // namespace

RuntimeStatusSnapshot RuntimeStatusReader::read(const QString& path) {
  RuntimeStatusSnapshot status;
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return status;
  // The runtime writes a few hundred bytes; anything far larger is not ours.
  const QByteArray text = file.read(1 << 20);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return status;
  const QJsonObject o = doc.object();
  status.readable = true;
  status.appName = firstText({o.value("application"), o.value("application_name"),
                              o.value("application").toObject().value("name")});
  status.streaming = o.value("state").toString().toLower().contains(QStringLiteral("stream"));
  status.clientName = firstText({o.value("client"), o.value("client_name"),
                                 o.value("streaming").toObject().value("client")});
  status.clientIp = o.value("client_ip").toString();
  const QJsonValue pid = o.value("process_id");
  if (pid.isDouble()) {
    const double number = pid.toDouble();
    if (std::isfinite(number) && number == std::trunc(number) && number > 0 && number < 4194304.0 * 1024) {
      status.processId = static_cast<qint64>(number);
    }
  }
  return status;
}
