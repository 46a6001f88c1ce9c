/*
 * Maps each platform to the runtime's config, state, shared-settings and log folders. The
 * ForPlatform functions depend only on their arguments: a PlatformKind and a snapshot of HOME, XDG
 * and APPDATA, so tests can check every platform from one host. The argument-free versions pass
 * them CurrentPlatform and the live environment. JoinPath turns an empty base into an empty
 * result, so a missing HOME yields empty paths at every level.
 */
#include "tavrel/runtime_platform.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "quorvane/tunables.h"

namespace tavrel::runtime_platform {
namespace {

std::string EnvOrEmpty(const char* name) {
  // A null result becomes an empty string, which the mapping treats as unset.
  const char* v = qv::tunables::Text(name);
  return v ? std::string(v) : std::string();
}

// XDG rule: $VAR/leaf when VAR is set, else $HOME/fallback/leaf.
std::string XdgFolder(const std::string& xdg_value, const std::string& home,
                      const std::string& home_fallback, const std::string& leaf) {
  // Example: XDG_CONFIG_HOME=/cfg gives /cfg/tavrel; with it empty and HOME=/home/u the result is
  // /home/u/.config/tavrel; with HOME also empty the inner join is empty and so is the result.
  if (!xdg_value.empty()) return JoinPath(xdg_value, leaf);
  return JoinPath(JoinPath(home, home_fallback), leaf);
}

}  // namespace

EnvironmentPaths CurrentEnvironmentPaths() {
  return {EnvOrEmpty("HOME"), EnvOrEmpty("XDG_CONFIG_HOME"), EnvOrEmpty("XDG_STATE_HOME"),
          EnvOrEmpty("APPDATA")};
}

PlatformKind CurrentPlatform() {
#if defined(__APPLE__)
  return PlatformKind::MacOS;
#elif defined(_WIN32)
  return PlatformKind::Windows;
#else
  return PlatformKind::Linux;
#endif
}

std::string JoinPath(const std::string& base, const std::string& leaf) {
  // An empty base gives an empty result rather than the bare leaf, so a missing variable never
  // becomes a path relative to the working directory.
  if (base.empty()) return {};
  return (std::filesystem::path(base) / leaf).string();
}

std::string ConfigRootForPlatform(PlatformKind kind, const EnvironmentPaths& p) {
  switch (kind) {
    case PlatformKind::MacOS:
      return JoinPath(p.home, "Library/Application Support/Tavrel");
    case PlatformKind::Linux:
      return XdgFolder(p.xdg_config_home, p.home, ".config", "tavrel");
    case PlatformKind::Windows:
      // APPDATA is used when set; otherwise the roaming folder is built under HOME.
      return p.appdata.empty() ? JoinPath(p.home, "AppData/Roaming/Tavrel") : JoinPath(p.appdata, "Tavrel");
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

std::string StateRootForPlatform(PlatformKind kind, const EnvironmentPaths& p) {
  // Only Linux keeps state apart from config; on the other platforms both roots are the same
  // folder.
  if (kind == PlatformKind::Linux) return XdgFolder(p.xdg_state_home, p.home, ".local/state", "tavrel");
  return ConfigRootForPlatform(kind, p);
}

std::string SharedSettingsDirForPlatform(PlatformKind kind, const EnvironmentPaths& p) {
  switch (kind) {
    case PlatformKind::MacOS:
      return JoinPath(p.home, "Library/Application Support/Quorvane");
    case PlatformKind::Linux:
      return XdgFolder(p.xdg_config_home, p.home, ".config", "quorvane");
    case PlatformKind::Windows:
      return p.appdata.empty() ? JoinPath(p.home, "AppData/Roaming/Quorvane") : JoinPath(p.appdata, "Quorvane");
  }
  return {};
}

std::string LogsDirForPlatform(PlatformKind kind, const EnvironmentPaths& p) {
  switch (kind) {
    case PlatformKind::MacOS:
      return JoinPath(p.home, "Library/Logs/Quorvane");
    case PlatformKind::Linux:
      return XdgFolder(p.xdg_state_home, p.home, ".local/state", "quorvane/logs");
    case PlatformKind::Windows:
      // Windows logs go in a Logs subfolder of the shared settings folder, for example
      // C:/AD/Quorvane/Logs.
      return JoinPath(SharedSettingsDirForPlatform(kind, p), "Logs");
  }
  return {};
}

std::string ConfigRoot() { return ConfigRootForPlatform(CurrentPlatform(), CurrentEnvironmentPaths()); }
std::string StateRoot() { return StateRootForPlatform(CurrentPlatform(), CurrentEnvironmentPaths()); }
std::string SharedSettingsDir() {
  return SharedSettingsDirForPlatform(CurrentPlatform(), CurrentEnvironmentPaths());
}
std::string LogsDir() { return LogsDirForPlatform(CurrentPlatform(), CurrentEnvironmentPaths()); }

std::string ModuleDirectory(const void* address) {
  Dl_info info{};
  // Falls back to "." when the address lies in no loaded file or the file name is missing or
  // empty.
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return ".";
  std::filesystem::path file(info.dli_fname);
  std::error_code ec;
  // A relative file name is made absolute against the working directory; if that fails, the name
  // is used as given.
  auto absolute = std::filesystem::absolute(file, ec);
  if (!ec) file = absolute;
  auto parent = file.parent_path().string();
  // A bare file name has no parent, so "." stands for the current folder.
  return parent.empty() ? "." : parent;
}

int ProcessId() { return static_cast<int>(getpid()); }

}  // namespace tavrel::runtime_platform
