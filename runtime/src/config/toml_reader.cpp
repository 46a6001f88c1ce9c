/*
 * Reads tavrel-runtime.toml line by line into a ConfigValues copied from base. ParseConfigToml
 * trims each line, skips blanks, comments and section headers, and splits at the first "=".
 * ApplyLine then routes the key to a boolean, range-checked number or word-list setter. Number and
 * word keys keep their previous value on bad input, while boolean keys are always overwritten,
 * with anything unrecognized reading as false.
 */
#include "config/toml_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>

namespace tavrel {
namespace {

bool IsTrimChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The leading decimal integer; null when there is none or it overflows.
std::optional<long long> LeadingInteger(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // strtoll skips leading whitespace, takes a sign and stops at the first non-digit, so "50 Mbps"
  // yields 50 and "Mbps" yields null.
  if (end == text.c_str() || errno == ERANGE) return std::nullopt;
  return value;
}

std::optional<double> LeadingFloat(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || errno == ERANGE) return std::nullopt;
  return value;
}

void SetInRange(const std::string& value, long long low, long long high, uint32_t* field) {
  auto parsed = LeadingInteger(value);
  // Out-of-range values leave the field as it was: bitrate_mbps = 250 keeps the base bitrate,
  // while 200 is taken.
  if (parsed && *parsed >= low && *parsed <= high) *field = static_cast<uint32_t>(*parsed);
}

void SetWord(const std::string& value, std::initializer_list<const char*> accepted, std::string* field) {
  std::string word = ParseString(value);
  for (const char* candidate : accepted) {
    // The match is exact and case-sensitive, after one pair of quotes is removed, so the quoted
    // "wifi" and bare wifi are accepted but WiFi is not.
    if (word == candidate) {
      *field = word;
      return;
    }
  }
}

void ApplyLine(const std::string& key, const std::string& value, ConfigValues* values) {
  if (key == "runtime_enabled") {
    values->runtime_enabled = ParseBool(value);
  } else if (key == "file_logging") {
    values->file_logging = ParseBool(value);
  } else if (key == "quest_logcat") {
    values->quest_logcat = ParseBool(value);
  } else if (key == "bitrate_mbps") {
    SetInRange(value, 1, 200, &values->bitrate_mbps);
  } else if (key == "fov_degrees") {
    SetInRange(value, 60, 150, &values->fov_degrees);
  } else if (key == "keyframe_interval_sec") {
    SetInRange(value, 1, 10, &values->keyframe_interval_sec);
  } else if (key == "resolution_scale") {
    auto parsed = LeadingFloat(value);
    // Accepts 0.25 through 1.0 inclusive: 0.5 is stored as a float, while 1.5 is ignored.
    if (parsed && *parsed >= 0.25 && *parsed <= 1.0) values->resolution_scale = static_cast<float>(*parsed);
  } else if (key == "encoder_preset") {
    SetWord(value, {"quality", "balanced", "speed"}, &values->encoder_preset);
  } else if (key == "transport") {
    SetWord(value, {"auto", "wifi", "usb_adb"}, &values->transport);
  }
}

}  // namespace

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsTrimChar(text[begin])) ++begin;
  while (end > begin && IsTrimChar(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool ParseBool(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "1" || lower == "true" || lower == "yes";
}

std::string ParseString(std::string_view text) {
  std::string trimmed = Trim(text);
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    return trimmed.substr(1, trimmed.size() - 2);
  }
  return trimmed;
}

ConfigValues ParseConfigToml(std::istream& input, const ConfigValues& base) {
  ConfigValues values = base;
  std::string raw;
  while (std::getline(input, raw)) {
    std::string line = Trim(raw);
    // Lines are trimmed first, so an indented comment or header is still skipped. A key seen twice
    // keeps its last valid value.
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    ApplyLine(Trim(std::string_view(line).substr(0, equals)), Trim(std::string_view(line).substr(equals + 1)),
              &values);
  }
  return values;
}

}  // namespace tavrel
