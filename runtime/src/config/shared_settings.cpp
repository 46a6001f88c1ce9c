/*
 * Loads the dashboard's flat config.json into environment variables at library load.
 * KestLoadConfigFile finds the file, refuses it above the size limit, reads it whole and splits it
 * with ParseFlatJsonObject. ApplySharedSettings then copies each known key into its variable only
 * when that variable is still unset, so values already in the environment win.
 * KestApplyProductionDefaults fills the remaining unset variables the same way, so it must run
 * after the file load for file values to take precedence. Values reach the diagnostics log only
 * through EscapeForLog.
 */
#include "config/shared_settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/diag_log.h"
#include "quorvane/tunables.h"
#include "tav/tav_server.h"
#include "tavrel/runtime_platform.h"

namespace tavrel {
namespace {

bool IsLeadTrim(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"'; }
// A comma is dropped only at the end, while quotes are stripped at both ends, so "bitrate": "50",
// trims to the key bitrate and the value 50.
bool IsTailTrim(char c) { return IsLeadTrim(c) || c == ','; }

std::string TrimSetting(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsLeadTrim(text[begin])) ++begin;
  while (end > begin && IsTailTrim(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string EscapeForLog(const std::string& text) {
  // The buffer allows four output bytes per input byte plus slack. The returned length is clamped
  // to this buffer, so resize can only shrink it.
  std::string out(text.size() * 4 + 8, '\0');
  const size_t length = tav_escape_log_text(text.data(), text.size(), out.data(), out.size());
  out.resize(length <= out.size() ? length : out.size());
  return out;
}

std::optional<uint64_t> OversizedFile(const std::string& path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  // A missing or unreadable file reports no size and counts as not oversized. A file of exactly
  // kMaxSettingsFileBytes (1048576 bytes) is accepted.
  if (ec || size <= kMaxSettingsFileBytes) return std::nullopt;
  return size;
}

std::optional<std::unordered_map<std::string, std::string>> ParseFlatJsonObject(const std::string& text) {
  size_t open = text.find('{');
  size_t close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || open >= close) return std::nullopt;
  std::unordered_map<std::string, std::string> entries;
  std::stringstream body(text.substr(open + 1, close - open - 1));
  std::string piece;
  while (std::getline(body, piece, ',')) {
    size_t colon = piece.find(':');
    if (colon == std::string::npos) continue;
    std::string key = TrimSetting(piece.substr(0, colon));
    std::string value = TrimSetting(piece.substr(colon + 1));
    // Pieces without a colon, or with an empty key or value after trimming, are skipped, and a
    // repeated key keeps its last value. Example: {"a": 1, "b": } gives just a=1, and {} gives an
    // empty map, not null.
    if (key.empty() || value.empty()) continue;
    entries[key] = value;
  }
  return entries;
}

const std::vector<SharedSettingKey>& SharedSettingKeys() {
  // Built once on first use from the tunables flagged copied_at_load, in the tunables' own order.
  static const std::vector<SharedSettingKey> keys = [] {
    std::vector<SharedSettingKey> rows;
    for (const qv::tunables::Tunable& t : qv::tunables::All()) {
      if (t.copied_at_load) rows.push_back({t.config_key, t.variable});
    }
    return rows;
  }();
  return keys;
}

SharedSettingsReport ApplySharedSettings(const std::unordered_map<std::string, std::string>& entries) {
  SharedSettingsReport report;
  for (const SharedSettingKey& key : SharedSettingKeys()) {
    auto it = entries.find(key.key);
    if (it == entries.end()) continue;
    // A false return counts as env-overridden: the variable keeps its existing value and the file
    // is not noted for it.
    if (!qv::tunables::SetIfUnset(key.variable, it->second.c_str())) {
      ++report.env_overridden;
      continue;
    }
    // The live settings keep following the file for this variable.
    tav_settings_note_copied_from_file(key.variable);
    ++report.applied;
    // The value goes into the log as text of its own: a line break in it
    // must not start a line that looks like the runtime's.
    report.assignments.push_back(std::string(key.variable) + "=" + EscapeForLog(it->second));
  }
  return report;
}

std::string SharedSettingsPath() {
  std::string dir = runtime_platform::SharedSettingsDir();
  return dir.empty() ? std::string() : runtime_platform::JoinPath(dir, "config.json");
}

void KestLoadConfigFile() {
  std::string path = SharedSettingsPath();
  if (path.empty()) return;
  if (const auto size = OversizedFile(path)) {
    kest::DiagLog("kest-D18-config", EscapeForLog(path) + " is " + std::to_string(*size) +
                                         " bytes, larger than 1 MiB — refused, the defaults stay");
    return;
  }
  std::ifstream input(path, std::ios::binary);
  if (!input) return;
  std::string text;
  char chunk[4096];
  while (input.read(chunk, sizeof(chunk)) || input.gcount() > 0) text.append(chunk, input.gcount());
  auto entries = ParseFlatJsonObject(text);
  if (!entries) {
    std::fprintf(stderr, "[ServerBuild] kest-D18-config: %s is not a flat json object — ignored\n", path.c_str());
    return;
  }
  SharedSettingsReport report = ApplySharedSettings(*entries);
  std::string joined;
  for (const std::string& assignment : report.assignments) {
    if (!joined.empty()) joined += ",";
    joined += assignment;
  }
  kest::DiagLog("kest-D18-config", path + "  applied=" + std::to_string(report.applied) +
                                       " env-overridden=" + std::to_string(report.env_overridden) + "  [" + joined +
                                       "]");
}

int KestApplyProductionDefaults() {
  int filled = 0;
  for (const qv::tunables::Tunable& t : qv::tunables::All()) {
    if (t.production_default != nullptr && qv::tunables::SetIfUnset(t.variable, t.production_default)) ++filled;
  }
  std::fprintf(stderr,
               "[ServerBuild] kest-D18c-proddefaults: %d production defaults filled (launch_server.sh parity for any "
               "launch method)\n",
               filled);
  return filled;
}

}  // namespace tavrel
