// The shared settings file on disk: a flat JSON object whose values are text.
#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>

class SettingsFile {
 public:
  enum class State { Missing, Valid, Malformed };

  struct Contents {
    State state = State::Missing;
    QMap<QString, QString> entries;  // sorted by key
  };

  // Reads and parses the file. Unreadable, invalid JSON or not an object
  // gives Malformed with no entries.
  static Contents read(const QString& path);

  // The file's text: one "key": "value" line per entry, sorted by key.
  // Quotes, backslashes and control characters are escaped so the file
  // always stays valid JSON.
  static QString render(const QMap<QString, QString>& entries);

  // Replaces the file whole (temporary file, then rename), creating its
  // folder first. False when it could not be written; the old file stays.
  static bool write(const QString& path, const QMap<QString, QString>& entries);

  // Moves a file that cannot be parsed out of the way so that it is kept
  // for the user instead of being overwritten. Returns the new name, or
  // empty when it could not be moved.
  static QString setAsideBroken(const QString& path);

  // A value's text: strings as they are, true/false as "1"/"0", numbers in
  // their shortest form, null as empty, arrays and objects as compact JSON.
  static QString textOf(const QJsonValue& value);
};
