#include "config/diag_log.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "tavrel/capped_log_file.h"
#include "tavrel/runtime_platform.h"

namespace kest {
namespace {

std::once_flag g_diag_dir_once;

}  // namespace

int64_t WallClockMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string DiagLogPath() {
  std::string dir = tavrel::runtime_platform::LogsDir();
  return dir.empty() ? std::string() : tavrel::runtime_platform::JoinPath(dir, "runtime.log");
}

void DiagLog(const std::string& tag, const std::string& text) {
  std::string dir = tavrel::runtime_platform::LogsDir();
  if (dir.empty()) return;
  // Made directly rather than through a shell, so no quoting of the path is
  // involved; attempted once per process whatever the outcome.
  std::call_once(g_diag_dir_once, [&] {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
  });
  std::string line = std::to_string(WallClockMillis()) + " " + tag + " " + text + "\n";
  tavrel::runtime_platform::AppendCappedLogText(tavrel::runtime_platform::JoinPath(dir, "runtime.log"), line);
}

}  // namespace kest
