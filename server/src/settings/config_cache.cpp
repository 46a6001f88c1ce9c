/*
 * Keeps the text of config.json in one process-wide cache guarded by a mutex. A refresh stamps the
 * file by path, size and write time, and reads it only when the stamp differs from the last one
 * seen. Lookups then search the cached text without touching the disk, unless nothing was ever
 * loaded.
 */
#include "settings/config_cache.h"

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "diag/diag_log.h"
#include "protocol/client_log_text.h"
#include "settings/config_file.h"

namespace tavsrv::settings {
namespace {

namespace fs = std::filesystem;

// What identifies one version of the file.
struct Stamp {
  std::string path;
  // None when the path is unknown or when the size or time cannot be read; a missing time marks
  // the file as absent.
  std::optional<fs::file_time_type> time;
  uint64_t size = 0;
  bool operator==(const Stamp&) const = default;
};

struct Cache {
  std::mutex mutex;
  bool loaded = false;
  Stamp seen;                       // the version looked at last (read or refused)
  std::optional<std::string> text;  // the last good text; none: no file
};

Cache& cache() {
  static Cache c;
  return c;
}

Stamp stamp_now() {
  Stamp s;
  s.path = config_path().value_or("");
  if (s.path.empty()) return s;
  std::error_code ec;
  const auto size = fs::file_size(s.path, ec);
  if (ec) return s;
  s.size = size;
  const auto time = fs::last_write_time(s.path, ec);
  if (!ec) s.time = time;
  return s;
}

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return text.str();
}

void refuse(const Stamp& s) {
  const std::string path = protocol::client_log_line(std::span(reinterpret_cast<const uint8_t*>(s.path.data()),
                                                                s.path.size()))
                               .value_or("");
  diag::diag_log(fmt::format("[Server] settings: {} is {} bytes, larger than 1 MiB — refused, the last good settings "
                             "stay",
                             path, s.size));
}

// Reads outside the lock, so that a reader of the cache never waits for the disk.
void refresh_from(const Stamp& s) {
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    // An unchanged stamp means there is nothing to do, including for an oversized file already
    // refused, so such a file is logged once per version.
    if (c.loaded && c.seen == s) return;
  }
  std::optional<std::string> text;
  const bool present = s.time.has_value();
  const bool too_large = present && s.size > kMaxConfigBytes;
  // A file of exactly 1048576 bytes is still read, while one of 1048577 bytes is refused. A failed
  // read leaves text empty, and it is then stored below as for an absent file.
  if (present && !too_large) text = read_text(s.path);
  if (too_large) refuse(s);
  std::lock_guard lock(c.mutex);
  c.loaded = true;
  c.seen = s;
  if (too_large) return;  // the last good text stays
  c.text = std::move(text);
}

}  // namespace

void refresh_config_cache() { refresh_from(stamp_now()); }

std::optional<std::string> cached_raw(const std::string& key) {
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    // After the first load this never touches the disk, even if the file has changed since.
    if (c.loaded) return c.text ? find_raw(*c.text, key) : std::nullopt;
  }
  refresh_config_cache();
  std::lock_guard lock(c.mutex);
  return c.text ? find_raw(*c.text, key) : std::nullopt;
}

void reset_config_cache() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  // Clearing loaded makes the next cached_raw read the file again.
  c.loaded = false;
  c.seen = {};
  c.text.reset();
}

}  // namespace tavsrv::settings
