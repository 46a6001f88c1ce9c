// Where the dashboard finds the files it shares with the runtime.
//
// The product was laid out for macOS folders; on Linux the same files live
// in XDG folders. Both layouts stay selectable so each can be tested; the
// rest of the dashboard asks only the functions without a layout argument.
// An empty result means the environment does not give the folder (no HOME):
// callers then read and write nothing.
#pragma once

#include <QString>

class DashboardPaths {
 public:
  enum class Layout { MacOS, Linux };

  struct Environment {
    QString home;
    QString xdgConfigHome;
    QString xdgStateHome;
    static Environment current();
  };

  static Layout currentLayout();

  static QString settingsDir(Layout layout, const Environment& env);
  static QString settingsFile(Layout layout, const Environment& env);
  static QString logsDir(Layout layout, const Environment& env);
  static QString statusFile(Layout layout, const Environment& env);
  // The runtime's stream statistics, beside the status file.
  static QString streamStatsFile(Layout layout, const Environment& env);
  // The OpenXR loader's active-runtime file (Linux); empty on macOS, where
  // the session variable takes its place.
  static QString activeRuntimeFile(Layout layout, const Environment& env);

  static QString settingsFile();
  static QString logsDir();
  static QString statusFile();
  static QString streamStatsFile();
  static QString activeRuntimeFile();

 private:
  static QString configHome(const Environment& env);
  static QString stateHome(const Environment& env);
};
