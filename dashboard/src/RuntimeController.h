// Makes Quorvane the user's OpenXR runtime (or not), remembers that choice,
// launches VR programs with the runtime, and follows the runtime's status
// file once a second, starting and stopping the audio tap from it.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "AudioTapInterface.h"
#include "RuntimeStatusReader.h"

class QSettings;
class QWidget;

class RuntimeController : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QString activeRuntimePath;  // default: the loader's active-runtime file
    QString statusPath;         // default: the runtime's status file
    QString streamStatsPath;    // default: the runtime's stream statistics
    QString manifest;           // default: ManifestLocator::resolve()
    QString settingsPath;       // default: the dashboard's QSettings
    std::unique_ptr<AudioTapInterface> tap;     // default: a real AudioTap
    std::function<bool(qint64)> processAlive;   // default: the pid names a process
    int pollIntervalMs = 1000;
    int warmupDelayMs = 1000;
    // A one-shot command: no timer, no audio warm-up and no re-activation
    // of the remembered choice at creation.
    bool oneShot = false;
  };

  // What an activation or deactivation did besides the file itself.
  struct ActivationChange {
    QString keptAside;      // activate: where another runtime's file went
    bool restored = false;  // deactivate: a kept-aside file was put back
  };

  explicit RuntimeController(QObject* parent = nullptr);
  explicit RuntimeController(Options options, QObject* parent = nullptr);
  ~RuntimeController() override;

  bool runtimeActive() const { return runtimeActive_; }
  const QString& appName() const { return appName_; }
  bool streaming() const { return streaming_; }
  const QString& clientName() const { return clientName_; }
  const QString& runtimeManifest() const { return runtimeManifest_; }
  const QString& activeRuntimePath() const { return activeRuntimePath_; }
  const QString& statusPath() const { return statusPath_; }
  // The status the published values came from; empty when nothing runs.
  const RuntimeStatusSnapshot& status() const { return status_; }
  // Why the running application's stream could not start; empty when it
  // started, or when no application runs.
  const QString& streamStartFailure() const { return streamStartFailure_; }
  AudioTapInterface& audioTap() { return *audioTap_; }

  void setAudioWanted(std::function<bool()> wanted) { audioWanted_ = std::move(wanted); }

  ActivationChange activate();
  ActivationChange deactivate();
  void toggleActivation();  // what the window's and the menu's button do
  void refreshActivation();
  void reassertIfWanted();
  void pollStatus();
  // pollStatus() without the audio tap: reads the status file and publishes it.
  void refreshStatus();

  // Asks for a program or .desktop entry and starts it; cancel does nothing.
  void launchVRApp(QWidget* parent = nullptr);
  // Starts the program with XR_RUNTIME_JSON naming our manifest, detached.
  bool launchProgram(const QString& path, qint64* pid = nullptr);

  static constexpr const char* kWasActiveKey = "runtimeWasActive";

 signals:
  void changed();

 private:
  void applyStatus(const RuntimeStatusSnapshot& status, const QString& startFailure);
  QString readStartFailure(const RuntimeStatusSnapshot& status) const;
  void updateTap(const RuntimeStatusSnapshot& status);

  QString activeRuntimePath_;
  QString statusPath_;
  QString streamStatsPath_;
  QString runtimeManifest_;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<AudioTapInterface> audioTap_;
  std::function<bool(qint64)> processAlive_;
  std::function<bool()> audioWanted_ = [] { return true; };
  QTimer timer_;

  RuntimeStatusSnapshot status_;
  bool runtimeActive_ = false;
  QString appName_;
  bool streaming_ = false;
  QString clientName_;
  QString streamStartFailure_;
};
