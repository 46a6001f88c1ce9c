// config.json as last read. The file is read again only when its time or
// size changed, and never when it is larger than 1 MiB: such a file is
// refused with one line and the last good text stays. Readers on the
// connection path take the text as it is, without touching the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavsrv::settings {

inline constexpr uint64_t kMaxConfigBytes = uint64_t{1} << 20;

// Reads the file when it changed since the last look (or was never read).
void refresh_config_cache();
// One key of the text last read; reads the file only when it never was.
std::optional<std::string> cached_raw(const std::string& key);
// Forgets what was read (tests that change HOME).
void reset_config_cache();

}  // namespace tavsrv::settings
