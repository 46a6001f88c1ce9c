#include "tavrel/capped_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvane/tunables.h"

namespace tavrel::runtime_platform {
namespace {

constexpr int64_t kDefaultCap = 8 * 1024 * 1024;
constexpr int64_t kSmallestCap = 4096;
constexpr int64_t kLargestCap = int64_t{1} << 30;

int OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

void WriteFully(int fd, const std::string& text) {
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

// Renames the full file aside unless another writer already did: only the
// file still named path is moved, so a rotation is never repeated on the
// fresh file that replaced it.
void RotateIfStillCurrent(const std::string& path, const struct stat& opened) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return;
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return;
  const std::string older = path + ".1";
  ::rename(path.c_str(), older.c_str());
}

}  // namespace

int64_t LogFileCapBytes() {
  static const int64_t cap = [] {
    const char* text = qv::tunables::Text("KEST_LOG_MAX_BYTES");
    if (text == nullptr) return kDefaultCap;
    int64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, ec] = std::from_chars(text, end, value);
    if (ec != std::errc{} || stop != end || value < kSmallestCap || value > kLargestCap) return kDefaultCap;
    return value;
  }();
  return cap;
}

void AppendCappedLogText(const std::string& path, const std::string& text) {
  int fd = OpenForAppend(path);
  if (fd < 0) return;
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && opened.st_size > 0 &&
      opened.st_size + static_cast<int64_t>(text.size()) > LogFileCapBytes()) {
    RotateIfStillCurrent(path, opened);
    ::close(fd);
    fd = OpenForAppend(path);
    if (fd < 0) return;
  }
  // One write per call keeps lines from different threads and processes whole.
  WriteFully(fd, text);
  ::close(fd);
}

}  // namespace tavrel::runtime_platform
