/*
 * Reads, replaces and removes the loader's active-runtime file at one path. describe() reports
 * what the file points to and owner() classifies that text. pointAt() and removeIfOurs() both
 * consult owner() before touching anything, and they share the keptAsidePath() name, so a
 * displaced file can later be renamed back.
 */
#include "ActiveRuntimeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

ActiveRuntimeFile::ActiveRuntimeFile(const QString& path) : path_(path) {}

QString ActiveRuntimeFile::describe() const {
  if (path_.isEmpty()) return {};
  const QFileInfo info(path_);
  // A link's target is returned even when the link dangles, so a link to a removed manifest still
  // names its runtime.
  if (info.isSymLink()) return info.symLinkTarget();
  if (!info.exists()) return {};
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // At most 1 MiB is read; text that is not a JSON object with runtime.library_path falls back to
  // the whole trimmed text.
  const QByteArray text = file.read(1 << 20);
  const QJsonDocument doc = QJsonDocument::fromJson(text);
  const QString library = doc.object().value(QStringLiteral("runtime")).toObject()
                              .value(QStringLiteral("library_path")).toString();
  return library.isEmpty() ? QString::fromUtf8(text).trimmed() : library;
}

ActiveRuntimeFile::Owner ActiveRuntimeFile::owner() const {
  const QFileInfo info(path_);
  // A dangling link fails exists() but still counts as a file here, through isSymLink().
  if (path_.isEmpty() || (!info.exists() && !info.isSymLink())) return Owner::None;
  return describe().toLower().contains(QStringLiteral("quorvane")) ? Owner::Quorvane : Owner::Other;
}

bool ActiveRuntimeFile::pointAt(const QString& manifest, QString* keptAside) {
  if (path_.isEmpty() || manifest.isEmpty()) return false;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  if (owner() == Owner::Other) {
    // Another runtime's choice is kept, not overwritten. An older kept file
    // is not replaced either: it is the user's original choice.
    const QString aside = keptAsidePath();
    const QFileInfo asideInfo(aside);
    if (!asideInfo.exists() && !asideInfo.isSymLink()) {
      // rename keeps the other runtime's file, whether a link or a regular file, exactly as it
      // was.
      if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) != 0) {
        return false;
      }
      if (keptAside) *keptAside = aside;
    } else {
      return false;  // nowhere safe to keep the current file
    }
  }
  const QByteArray target = QFile::encodeName(QFileInfo(manifest).absoluteFilePath());
  const QByteArray finalName = QFile::encodeName(path_);
  // The temporary name carries the process id, so two dashboards racing do not share one; any
  // leftover from an earlier attempt is unlinked first, because symlink refuses an existing name.
  const QByteArray temporary = finalName + ".tmp-" + QByteArray::number(qint64(getpid()));
  ::unlink(temporary.constData());
  if (::symlink(target.constData(), temporary.constData()) != 0) return false;
  // Renaming over the final name replaces it in one step, including an older link of ours.
  if (std::rename(temporary.constData(), finalName.constData()) != 0) {
    ::unlink(temporary.constData());
    return false;
  }
  return true;
}

bool ActiveRuntimeFile::removeIfOurs(bool* restored) {
  if (restored) *restored = false;
  const Owner current = owner();
  if (current == Owner::Other) return false;
  if (current == Owner::Quorvane && ::unlink(QFile::encodeName(path_).constData()) != 0) return false;
  // A kept-aside file is restored even when there was no file to remove (owner None).
  const QString aside = keptAsidePath();
  const QFileInfo asideInfo(aside);
  if (asideInfo.exists() || asideInfo.isSymLink()) {
    if (std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path_).constData()) == 0 &&
        restored) {
      *restored = true;
    }
  }
  return true;
}
