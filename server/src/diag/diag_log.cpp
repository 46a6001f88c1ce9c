/*
 * Appends timestamped diagnostics to server.log in the runtime logs folder after echoing them to
 * standard output.
 */
#include "diag/diag_log.h"

#include <chrono>
#include <filesystem>
#include <string>

#include "diag/console.h"
#include "tavrel/capped_log_file.h"
#include "tavrel/runtime_platform.h"

namespace tavsrv::diag {

int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string server_log_path() {
  const std::string folder = tavrel::runtime_platform::LogsDir();
  // An empty folder means there is no known log location, which callers see as an empty path.
  if (folder.empty()) return {};
  return tavrel::runtime_platform::JoinPath(folder, "server.log");
}

void diag_log(std::string_view text) {
  say(text);
  const std::string folder = tavrel::runtime_platform::LogsDir();
  // The console copy is already written, so a missing folder loses only the file line.
  if (folder.empty()) return;
  std::error_code ec;
  // Errors are left in ec and ignored.
  std::filesystem::create_directories(folder, ec);  // mode 0777 before the umask
  const std::string path = tavrel::runtime_platform::JoinPath(folder, "server.log");
  std::string line = std::to_string(wall_clock_ms());
  line.push_back(' ');
  line.append(text);
  line.push_back('\n');
  tavrel::runtime_platform::AppendCappedLogText(path, line);
}

}  // namespace tavsrv::diag
