// A plain POSIX tar archive (ustar), written in one go: the format every
// system can open without extra tools.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class TarArchive {
 public:
  // Adds a regular file; false when the name does not fit a ustar header
  // (at most 99 bytes) or is empty.
  bool add(const QString& name, const QByteArray& contents, const QDateTime& modified);
  // The whole archive, ended by its two empty blocks.
  QByteArray bytes() const;

 private:
  QByteArray data_;
};
