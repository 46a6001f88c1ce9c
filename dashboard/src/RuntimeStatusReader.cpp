/*
 * Turns the runtime's JSON status file into a RuntimeStatusSnapshot. Several spellings of the
 * application and client names are accepted, and process ids and timestamps that are not positive
 * whole numbers below a limit read as 0. processRuns() lets callers discard a snapshot whose
 * writer has exited.
 */
#include "RuntimeStatusReader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <csignal>

namespace {

// Returns the first candidate that is a JSON string, so when "application" is an object the check
// falls through to its "name" field; no string gives empty.
QString firstText(std::initializer_list<QJsonValue> candidates) {
  for (const QJsonValue& value : candidates) {
    if (value.isString()) return value.toString();
  }
  return {};
}

// A whole number above 0 and below limit, else 0.
qint64 positiveWhole(const QJsonValue& value, double limit) {
  if (!value.isDouble()) return 0;
  const double number = value.toDouble();
  // For example 1234.0 gives 1234, while 12.5, -3, 0, NaN or a value at or above the limit give 0.
  if (!std::isfinite(number) || number != std::trunc(number) || number <= 0 || number >= limit) return 0;
  return static_cast<qint64>(number);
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
  // Any parse error or a non-object root leaves readable false with every field empty.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return status;
  const QJsonObject o = doc.object();
  status.readable = true;
  status.appName = firstText({o.value("application"), o.value("application_name"),
                              o.value("application").toObject().value("name")});
  // Any state containing "stream" in any letter case, such as "Streaming", counts as streaming.
  status.streaming = o.value("state").toString().toLower().contains(QStringLiteral("stream"));
  status.clientName = firstText({o.value("client"), o.value("client_name"),
                                 o.value("streaming").toObject().value("client")});
  status.clientIp = o.value("client_ip").toString();
  status.processId = positiveWhole(o.value("process_id"), 4194304.0 * 1024);
  status.transport = o.value("transport").toString();
  status.deviceType = o.value("device_type").toString();
  status.encoder = o.value("encoder").toString();
  status.updatedAtMs = positiveWhole(o.value("updated_at_unix_ms"), 9007199254740992.0);
  return status;
}

bool RuntimeStatusReader::processRuns(qint64 processId) {
  // Ids outside the positive 32-bit range are reported as not running without calling kill.
  if (processId <= 0 || processId > 0x7fffffff) return false;
  // Signal 0 checks for the process without touching it; EPERM means it
  // exists but belongs to another user.
  return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}
