#include "diag/diag_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "diag/console.h"
#include "tavrel/runtime_platform.h"

namespace tavsrv::diag {
namespace {

void write_fully(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string server_log_path() {
  const std::string folder = tavrel::runtime_platform::LogsDir();
  if (folder.empty()) return {};
  return tavrel::runtime_platform::JoinPath(folder, "server.log");
}

void diag_log(std::string_view text) {
  say(text);
  const std::string folder = tavrel::runtime_platform::LogsDir();
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // mode 0777 before the umask
  const std::string path = tavrel::runtime_platform::JoinPath(folder, "server.log");
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write per line keeps lines from different threads whole.
  std::string line = std::to_string(wall_clock_ms());
  line.push_back(' ');
  line.append(text);
  line.push_back('\n');
  write_fully(fd, line);
  ::close(fd);
}

}  // namespace tavsrv::diag
