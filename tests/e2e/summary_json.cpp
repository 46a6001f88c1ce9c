/*
 * Pulls numbers out of text by plain string search, without parsing JSON.
 */
#include "summary_json.h"

#include <cstdlib>

namespace qv_e2e {

std::optional<double> NumberAt(const std::string& json, const std::vector<std::string>& path) {
  size_t at = 0;
  for (const std::string& key : path) {
    // Each key is searched from just after the previous match. If a key is missing inside the
    // intended object, a later occurrence anywhere further on matches instead.
    at = json.find("\"" + key + "\"", at);
    if (at == std::string::npos) return std::nullopt;
    // Skips past the key and its two quotes.
    at += key.size() + 2;
  }
  at = json.find(':', at);
  if (at == std::string::npos) return std::nullopt;
  const char* begin = json.c_str() + at + 1;
  char* end = nullptr;
  // strtod skips whitespace after the colon, so "lost": 3 gives 3.0.
  const double value = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  return value;
}

std::optional<long long> ValueAfter(const std::string& text, const std::string& key) {
  // rfind picks the last occurrence of "key=" in the text, so the latest log line wins.
  const size_t at = text.rfind(key + "=");
  if (at == std::string::npos) return std::nullopt;
  const char* begin = text.c_str() + at + key.size() + 1;
  char* end = nullptr;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin) return std::nullopt;
  return value;
}

}  // namespace qv_e2e
