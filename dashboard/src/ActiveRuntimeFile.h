// The OpenXR loader's active-runtime file: which runtime applications load
// when XR_RUNTIME_JSON is not set.
//
// Activating makes the file a symbolic link to our manifest (made under a
// temporary name, then renamed over the file, so the loader never sees a
// half-made file). A file that names another runtime is not destroyed: it is
// renamed to "active_runtime.json.before-quorvane" and put back when
// Quorvane is deactivated. Only a file that names Quorvane is ever removed.
#pragma once

#include <QString>

class ActiveRuntimeFile {
 public:
  enum class Owner { None, Quorvane, Other };

  explicit ActiveRuntimeFile(const QString& path);

  const QString& path() const { return path_; }
  QString keptAsidePath() const { return path_ + QStringLiteral(".before-quorvane"); }

  // What the file names: a link's target, else the manifest's library path
  // (else the file's trimmed text). Empty when there is no file.
  QString describe() const;
  // Quorvane when what the file names contains "quorvane" in any case.
  Owner owner() const;

  // Points the file at the manifest. When another runtime's file was there,
  // *keptAside receives where it went. False when the file could not be made.
  bool pointAt(const QString& manifest, QString* keptAside = nullptr);
  // Removes the file only when it names Quorvane and restores a kept-aside
  // file. False when the file is someone else's (left untouched).
  bool removeIfOurs(bool* restored = nullptr);

 private:
  QString path_;
};
