/*
 * Reads and writes a flat JSON settings file whose values are all text. read() tells a missing
 * file from a malformed one and turns each value into text with textOf(); write() renders the map
 * with render() and replaces the file through QSaveFile, so a failed write leaves the old file in
 * place. setAsideBroken() renames an unparsable file with a time suffix before it can be
 * overwritten.
 */
#include "SettingsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

QString escaped(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
      case '"': out += QLatin1String("\\\""); break;
      case '\\': out += QLatin1String("\\\\"); break;
      case '\b': out += QLatin1String("\\b"); break;
      case '\f': out += QLatin1String("\\f"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case '\t': out += QLatin1String("\\t"); break;
      default:
        if (c.unicode() < 0x20) {
          out += QString::asprintf("\\u%04x", c.unicode());
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace

SettingsFile::Contents SettingsFile::read(const QString& path) {
  Contents contents;
  if (path.isEmpty()) return contents;
  QFile file(path);
  if (!file.exists()) return contents;
  // From here a present file that fails to open or parse stays Malformed; an empty path or a
  // missing file stays Missing.
  contents.state = State::Malformed;
  if (!file.open(QIODevice::ReadOnly)) return contents;
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return contents;
  const QJsonObject object = doc.object();
  // Every value is stored as text, so a nested object becomes a compact JSON string.
  for (auto it = object.begin(); it != object.end(); ++it) contents.entries.insert(it.key(), textOf(it.value()));
  contents.state = State::Valid;
  return contents;
}

QString SettingsFile::textOf(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
      const double number = value.toDouble();
      // Whole numbers below 9e15 in magnitude print without decimals (3.0 gives "3"); others use
      // up to 15 significant digits (0.1 gives "0.1").
      if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9e15) {
        return QString::number(static_cast<qint64>(number));
      }
      return QString::number(number, 'g', 15);
    }
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default: return {};
  }
}

QString SettingsFile::render(const QMap<QString, QString>& entries) {
  QStringList lines;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    lines << QStringLiteral("  \"%1\": \"%2\"").arg(escaped(it.key()), escaped(it.value()));
  }
  // An empty map renders as "{", an empty line and "}", which still parses as an empty object.
  return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n}\n");
}

bool SettingsFile::write(const QString& path, const QMap<QString, QString>& entries) {
  if (path.isEmpty()) return false;
  // If the folder cannot be made, open() below fails and false is returned.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(render(entries).toUtf8());
  // The old file is replaced only when commit() succeeds.
  return file.commit();
}

QString SettingsFile::setAsideBroken(const QString& path) {
  const QString target =
      path + QStringLiteral(".broken-") + QString::number(QDateTime::currentMSecsSinceEpoch());
  return QFile::rename(path, target) ? target : QString();
}
