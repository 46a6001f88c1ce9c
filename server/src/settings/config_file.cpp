/*
 * Locates config.json and pulls the raw text of one key out of a flat JSON object by plain string
 * splitting rather than a JSON parser.
 */
#include "settings/config_file.h"

#include <string_view>

#include "settings/config_cache.h"
#include "tavrel/runtime_platform.h"

namespace tavsrv::settings {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view strip(std::string_view text, bool quotes) {
  const auto strip_char = [&](char c) { return is_blank(c) || (quotes && c == '"'); };
  while (!text.empty() && strip_char(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip_char(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view strip_braces(std::string_view text) {
  // Blanks count as well, so a file ending in "} " or "}\r\n" still reads.
  const auto edge = [](char c) { return c == '{' || c == '}' || is_blank(c); };
  while (!text.empty() && edge(text.front())) text.remove_prefix(1);
  while (!text.empty() && edge(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view strip_key(std::string_view key) {
  key = strip(key, false);
  while (!key.empty() && key.front() == '"') key.remove_prefix(1);
  while (!key.empty() && key.back() == '"') key.remove_suffix(1);
  return key;
}

}  // namespace

std::optional<std::string> config_path() {
  const std::string folder = tavrel::runtime_platform::SharedSettingsDir();
  if (folder.empty()) return std::nullopt;
  return tavrel::runtime_platform::JoinPath(folder, "config.json");
}

std::optional<std::string> find_raw(const std::string& text, const std::string& key) {
  // For {"a": "1", "b": 2} and key b: the braces go, the piece "a": "1" does not match, then the
  // piece "b": 2 matches and gives 2.
  std::string_view rest = strip_braces(text);
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    const size_t colon = piece.find(':');
    // The first piece whose key matches wins, so a duplicate key keeps its first value; a piece
    // without a colon is skipped.
    if (colon != std::string_view::npos && strip_key(piece.substr(0, colon)) == key)
      return std::string(strip(piece.substr(colon + 1), true));
    if (comma == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(comma + 1);
  }
}

std::optional<std::string> read_raw(const std::string& key) {
  // The refresh reads the file if its stamp changed, so cached_raw then only searches the cached
  // text.
  refresh_config_cache();
  return cached_raw(key);
}

std::optional<std::filesystem::file_time_type> mtime() {
  const auto path = config_path();
  if (!path) return std::nullopt;
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(*path, ec);
  // None also when the folder is unknown or the write time cannot be read.
  if (ec) return std::nullopt;
  return time;
}

}  // namespace tavsrv::settings
