// Where the runtime keeps its files on each platform.
//
// The product was laid out for macOS folders; on Linux the same files live in
// the XDG folders. Every path the runtime deliverable (runtime core and
// streaming server) uses is decided here, so the mapping stays in one place.
// Functions return an empty string when the environment does not give the
// folder (for example HOME unset); callers treat that as "write nothing".
#pragma once

#include <string>

namespace tavrel::runtime_platform {

struct EnvironmentPaths {
  std::string home;
  std::string xdg_config_home;
  std::string xdg_state_home;
  std::string appdata;
};

// Reads HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and APPDATA; unset or empty
// variables come back empty.
EnvironmentPaths CurrentEnvironmentPaths();

enum class PlatformKind : int { MacOS = 0, Linux = 1, Windows = 2 };

// The kind this library was built for.
PlatformKind CurrentPlatform();

// base joined with leaf as a path; an empty base gives an empty result.
std::string JoinPath(const std::string& base, const std::string& leaf);

// The runtime's own folders: the TOML file lives in the config root, the
// rotating log and the status file in the state root.
std::string ConfigRootForPlatform(PlatformKind kind, const EnvironmentPaths& paths);
std::string StateRootForPlatform(PlatformKind kind, const EnvironmentPaths& paths);
std::string ConfigRoot();
std::string StateRoot();

// The folder of the shared settings file config.json.
std::string SharedSettingsDirForPlatform(PlatformKind kind, const EnvironmentPaths& paths);
std::string SharedSettingsDir();
// The folder of runtime.log, server.log, captures/ and the hand calibration files.
std::string LogsDirForPlatform(PlatformKind kind, const EnvironmentPaths& paths);
std::string LogsDir();

// Parent folder of the file (library or program) that contains address;
// "." when the lookup fails.
std::string ModuleDirectory(const void* address);

int ProcessId();

}  // namespace tavrel::runtime_platform
