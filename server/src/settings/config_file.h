// The shared settings file config.json, read key by key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavsrv::settings {

// <shared settings folder>/config.json; none when the folder is unknown (HOME unset).
std::optional<std::string> config_path();
// The raw text of one key of the file's flat JSON object; none when the
// file cannot be read or lacks the key. The file is read only when it
// changed, and the last good text is used while it is larger than 1 MiB.
std::optional<std::string> read_raw(const std::string& key);
// Parses the text of a flat JSON object as read_raw does.
std::optional<std::string> find_raw(const std::string& text, const std::string& key);
std::optional<std::filesystem::file_time_type> mtime();

}  // namespace tavsrv::settings
