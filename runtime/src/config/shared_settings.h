// config.json, the settings file shared with the dashboard, copied into
// KEST_* environment variables at library load, followed by the production
// defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrel {

// The flat-object reader: the text between the first "{" and the last "}",
// split at "," and at each piece's first ":", trimmed of whitespace and
// quotes. Null when the braces are missing or reversed.
std::optional<std::unordered_map<std::string, std::string>> ParseFlatJsonObject(const std::string& text);

// config.json and the TOML file above this size are refused whole.
inline constexpr uint64_t kMaxSettingsFileBytes = uint64_t{1} << 20;
// The size of the file at path when it is larger than kMaxSettingsFileBytes.
std::optional<uint64_t> OversizedFile(const std::string& path);
// Text from a settings file made safe for one log line (line breaks and
// controls visible), as the server does for the headset's log lines.
std::string EscapeForLog(const std::string& text);

// config.json key to environment variable, in the order applied.
struct SharedSettingKey {
  const char* key;
  const char* variable;
};
const std::vector<SharedSettingKey>& SharedSettingKeys();

struct SharedSettingsReport {
  int applied = 0;
  int env_overridden = 0;
  std::vector<std::string> assignments;  // "VAR=value"
};

// Sets each known key's variable unless it is already set, and tells the
// live settings which variables came from the file.
SharedSettingsReport ApplySharedSettings(const std::unordered_map<std::string, std::string>& entries);

// config.json in the shared settings folder; empty when the folder is unknown.
std::string SharedSettingsPath();

// Reads config.json (when present) into the environment and writes the
// diagnostics line.
void KestLoadConfigFile();
// Fills the production defaults for variables still unset; returns the count.
int KestApplyProductionDefaults();

}  // namespace tavrel
