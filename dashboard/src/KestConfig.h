// The dashboard's model of the shared settings file config.json.
//
// Panes edit the values through edit() and save after every change, so the
// file always mirrors the window. Keys the dashboard does not own are kept
// on every save.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "KestSettings.h"

class KestConfig : public QObject {
  Q_OBJECT

 public:
  explicit KestConfig(const QString& path, QObject* parent = nullptr);

  const QString& path() const { return path_; }
  const KestSettings& values() const { return values_; }

  // Changes values and announces the change; the caller saves.
  void edit(const std::function<void(KestSettings&)>& change);

  void load();
  // Writes the file. A file that is present but cannot be parsed is moved
  // aside (config.json.broken-<ms>) first rather than overwritten; when it
  // cannot be moved, nothing is written. Returns whether the file was written.
  bool save();
  void applyLinkProfile();
  void applyPreset();
  void resetToDefaults();

  double estimatedLinkMbps() const;
  bool differsFromDefaults() const;
  bool ctrlMatchesPreset() const;

  static double depthCostMbps(int depthRes, bool streamDepth);
  static double linkCapacityMbps(const QString& linkProfile);

 signals:
  void changed();

 private:
  void applyFileEntries(const QMap<QString, QString>& entries);
  void writeOwnKeys(QMap<QString, QString>& entries) const;

  QString path_;
  KestSettings values_;
};
