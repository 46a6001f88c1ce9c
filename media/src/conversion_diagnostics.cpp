// kest_conv_diag: one line per call appended to the shared diagnostics log.
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "qv/gpu/host_time.h"
#include "tav_conv.h"
#include "tavrel/capped_log_file.h"
#include "tavrel/runtime_platform.h"

namespace {

// Creates the folder and any missing parents with mode 0755; failures are
// left to the open that follows.
void MakeLogsFolder(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0755);
    if (slash == std::string::npos) break;
  }
}

}  // namespace

extern "C" int kest_conv_diag(const char* tag, const char* format, ...) {
  const std::string folder = tavrel::runtime_platform::LogsDir();
  if (folder.empty() || !format) return 0;
  static std::once_flag folder_made;
  std::call_once(folder_made, MakeLogsFolder, folder);

  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  const auto now_ms = static_cast<long long>(qv::gpu::HostTimeSeconds() * 1000.0);
  tavrel::runtime_platform::AppendCappedLogText(tavrel::runtime_platform::JoinPath(folder, "runtime.log"),
                                                std::to_string(now_ms) + " " + (tag ? tag : "") + " " + message + "\n");
  return 0;
}
