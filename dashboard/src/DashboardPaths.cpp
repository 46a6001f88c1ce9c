/*
 * Works out where the settings, logs, status, stream-statistics and OpenXR active-runtime files
 * live, from a layout and a snapshot of HOME and the XDG variables. The functions that take a
 * layout use only their arguments, so a test can pass any Environment. The overloads without
 * arguments read the build's layout and the process environment on every call. Paths are built
 * with join, so an empty base (no HOME, and no absolute XDG value to stand in for it) gives an
 * empty path. The macOS layout never reads the XDG variables.
 */
#include "DashboardPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

// An empty base stays empty instead of becoming a path under the root such as "/.config".
// cleanPath collapses doubled slashes, so "/home/u/" with ".config" gives "/home/u/.config".
QString join(const QString& base, const QString& leaf) {
  if (base.isEmpty()) return {};
  return QDir::cleanPath(base + QLatin1Char('/') + leaf);
}

}  // namespace

DashboardPaths::Environment DashboardPaths::Environment::current() {
  Environment env;
  // An unset variable comes back as an empty string, which the functions below treat as absent.
  env.home = qEnvironmentVariable("HOME");
  env.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  env.xdgStateHome = qEnvironmentVariable("XDG_STATE_HOME");
  return env;
}

// Decided at compile time: an Apple build always reports MacOS, and every other build reports
// Linux.
DashboardPaths::Layout DashboardPaths::currentLayout() {
#ifdef __APPLE__
  return Layout::MacOS;
#else
  return Layout::Linux;
#endif
}

// XDG says a relative value is to be ignored, as if unset.
QString DashboardPaths::configHome(const Environment& env) {
  // An absolute XDG_CONFIG_HOME is used even when HOME is empty.
  if (env.xdgConfigHome.startsWith(QLatin1Char('/'))) return QDir::cleanPath(env.xdgConfigHome);
  return join(env.home, QStringLiteral(".config"));
}

QString DashboardPaths::stateHome(const Environment& env) {
  if (env.xdgStateHome.startsWith(QLatin1Char('/'))) return QDir::cleanPath(env.xdgStateHome);
  return join(env.home, QStringLiteral(".local/state"));
}

QString DashboardPaths::settingsDir(Layout layout, const Environment& env) {
  if (layout == Layout::MacOS) return join(env.home, QStringLiteral("Library/Application Support/Quorvane"));
  return join(configHome(env), QStringLiteral("quorvane"));
}

QString DashboardPaths::settingsFile(Layout layout, const Environment& env) {
  return join(settingsDir(layout, env), QStringLiteral("config.json"));
}

QString DashboardPaths::logsDir(Layout layout, const Environment& env) {
  if (layout == Layout::MacOS) return join(env.home, QStringLiteral("Library/Logs/Quorvane"));
  return join(stateHome(env), QStringLiteral("quorvane/logs"));
}

QString DashboardPaths::statusFile(Layout layout, const Environment& env) {
  if (layout == Layout::MacOS) {
    return join(env.home, QStringLiteral("Library/Application Support/Tavrel/runtime_status.json"));
  }
  return join(stateHome(env), QStringLiteral("tavrel/runtime_status.json"));
}

QString DashboardPaths::streamStatsFile(Layout layout, const Environment& env) {
  const QString status = statusFile(layout, env);
  // Without this check, an empty status path would produce a relative file name from dir().
  if (status.isEmpty()) return {};
  // The statistics file sits in the same folder as the status file:
  // "<state>/x/runtime_status.json" gives "<state>/x/stream_stats.json".
  return QFileInfo(status).dir().filePath(QStringLiteral("stream_stats.json"));
}

QString DashboardPaths::activeRuntimeFile(Layout layout, const Environment& env) {
  if (layout == Layout::MacOS) return {};
  return join(configHome(env), QStringLiteral("openxr/1/active_runtime.json"));
}

// Each call reads the environment again, so a changed HOME or XDG variable takes effect on the
// next call.
QString DashboardPaths::settingsFile() { return settingsFile(currentLayout(), Environment::current()); }
QString DashboardPaths::logsDir() { return logsDir(currentLayout(), Environment::current()); }
QString DashboardPaths::statusFile() { return statusFile(currentLayout(), Environment::current()); }
QString DashboardPaths::streamStatsFile() { return streamStatsFile(currentLayout(), Environment::current()); }
QString DashboardPaths::activeRuntimeFile() {
  return activeRuntimeFile(currentLayout(), Environment::current());
}
