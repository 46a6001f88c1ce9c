#include "config/shared_settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/diag_log.h"
#include "tav/tav_server.h"
#include "tavrel/runtime_platform.h"

namespace tavrel {
namespace {

bool IsLeadTrim(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"'; }
bool IsTailTrim(char c) { return IsLeadTrim(c) || c == ','; }

std::string TrimSetting(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsLeadTrim(text[begin])) ++begin;
  while (end > begin && IsTailTrim(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

struct ProductionDefault {
  const char* variable;
  const char* value;
};

const ProductionDefault kProductionDefaults[] = {
    {"KEST_ENABLE_DEPTH_EXT", "1"}, {"KEST_STREAM_DEPTH", "1"},     {"KEST_RENDER_SCALE", "0.7"},
    {"KEST_FOV_RENDER_SCALE", "1.12"}, {"KEST_ADAPTIVE_PACE", "1"}, {"KEST_POSE_INTERP", "0"},
    {"KEST_ASSOC_POSE", "display"}, {"KEST_ASSOC_LAG", "0"},        {"KEST_PREDICT_MS", "55"},
    {"KEST_PREDICT_POS_MS", "0"},   {"KEST_DEPTH_EVERY", "1"},      {"KEST_DEPTH_RES", "128"},
    {"KEST_TARGET_FPS", "90"},      {"KEST_FPS", "90"},             {"KEST_GOP", "12"},
    {"KEST_BITRATE_MBPS", "100"},   {"KEST_PACE_FRACTION", "0.9"},
};

}  // namespace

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
    if (key.empty() || value.empty()) continue;
    entries[key] = value;
  }
  return entries;
}

const std::vector<SharedSettingKey>& SharedSettingKeys() {
  static const std::vector<SharedSettingKey> keys = {
      {"bitrate_mbps", "KEST_BITRATE_MBPS"},
      {"render_scale", "KEST_RENDER_SCALE"},
      {"fov_render_scale", "KEST_FOV_RENDER_SCALE"},
      {"gop", "KEST_GOP"},
      {"target_fps", "KEST_TARGET_FPS"},
      {"pace_force_mult", "KEST_PACE_FORCE_MULT"},
      {"panel_hz", "KEST_PANEL_HZ"},
      {"stream_depth", "KEST_STREAM_DEPTH"},
      {"depth_res", "KEST_DEPTH_RES"},
      {"depth_every", "KEST_DEPTH_EVERY"},
      {"jitter_seq", "KEST_JITTER_SEQ"},
      {"jitter_px", "KEST_JITTER_PX"},
      {"depth_pool", "KEST_DEPTH_POOL"},
      {"max_inflight", "KEST_MAX_INFLIGHT"},
      {"audio", "KEST_AUDIO"},
      {"brightness", "KEST_BRIGHTNESS"},
      {"link_profile", "KEST_LINK_PROFILE"},
      {"rate_peak", "KEST_RATE_PEAK"},
      {"rate_window", "KEST_RATE_WINDOW"},
      {"ctrl_profile", "KEST_CTRL_PROFILE"},
      {"ctrl_downstream_ms", "KEST_CTRL_DOWNSTREAM_MS"},
      {"ctrl_smoothing", "KEST_CTRL_SMOOTHING"},
      {"ctrl_predict_rot", "KEST_CTRL_PREDICT_ROT"},
      {"predict_ms", "KEST_PREDICT_MS"},
      {"predict_pos_ms", "KEST_PREDICT_POS_MS"},
      {"assoc_lag", "KEST_ASSOC_LAG"},
      {"adaptive_pace", "KEST_ADAPTIVE_PACE"},
      {"listen_address", "KEST_LISTEN_ADDRESS"},
  };
  return keys;
}

SharedSettingsReport ApplySharedSettings(const std::unordered_map<std::string, std::string>& entries) {
  SharedSettingsReport report;
  for (const SharedSettingKey& key : SharedSettingKeys()) {
    auto it = entries.find(key.key);
    if (it == entries.end()) continue;
    if (std::getenv(key.variable) != nullptr) {
      ++report.env_overridden;
      continue;
    }
    ::setenv(key.variable, it->second.c_str(), 0);
    // The live settings keep following the file for this variable.
    tav_settings_note_copied_from_file(key.variable);
    ++report.applied;
    report.assignments.push_back(std::string(key.variable) + "=" + it->second);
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
  for (const ProductionDefault& entry : kProductionDefaults) {
    if (std::getenv(entry.variable) != nullptr) continue;
    ::setenv(entry.variable, entry.value, 0);
    ++filled;
  }
  std::fprintf(stderr,
               "[ServerBuild] kest-D18c-proddefaults: %d production defaults filled (launch_server.sh parity for any "
               "launch method)\n",
               filled);
  return filled;
}

}  // namespace tavrel
