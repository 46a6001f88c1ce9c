/*
 * Runs adb logcat as a child process and copies its output, filtered to three tags, into the
 * headset log file. Start finds adb, clears the device log, spawns logcat with stdout on a pipe
 * and opens the output file; each failure undoes what was set up before it. It sets child_ and
 * running_ and starts the reader thread only once everything exists. Stop signals the child's
 * process group, reaps it, joins the reader and closes both streams. Each step checks its own
 * field, so a repeated Stop does nothing.
 */
#include "config/logcat_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "quorvane/tunables.h"

// Passed to posix_spawn so adb inherits the runtime's environment.
extern char** environ;

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// stat follows symlinks. Empty paths and directories are rejected, and execute permission is
// required.
bool IsUsable(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::string EnvOrEmpty(const char* name) {
  const char* value = qv::tunables::Text(name);
  return value ? value : "";
}

// Runs adb with args; stdout goes to stdout_fd (or /dev/null when -1).
// The child gets its own process group so that it and anything it starts
// can be signalled together. Returns -1 when it cannot be started.
pid_t SpawnAdb(const std::string& adb, const std::vector<std::string>& args, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // stdin comes from /dev/null and stderr is discarded, so adb never reads or writes the runtime's
  // terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A group id of 0 makes the child lead a group numbered with its own pid, which kill(-pid) then
  // reaches.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(adb.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp, so adb must be a path as FindAdb returns it. Any nonzero result
  // maps to -1.
  int rc = posix_spawn(&pid, adb.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// Polls every 25 ms for up to limit; true with *status when it ended.
bool PollExit(pid_t pid, std::chrono::milliseconds limit, int* status) {
  // A waitpid error also counts as ended. With a 750 ms limit this makes 31 polls, at waited = 0,
  // 25 … 750.
  auto waited = 0ms;
  while (true) {
    pid_t done = ::waitpid(pid, status, WNOHANG);
    if (done == pid || done < 0) return true;
    if (waited >= limit) return false;
    std::this_thread::sleep_for(25ms);
    waited += 25ms;
  }
}

void SignalChildAndGroup(pid_t pid, int signal) {
  ::kill(-pid, signal);
  ::kill(pid, signal);
}

}  // namespace

// The first usable candidate wins, in this order: TAVREL_ADB_PATH, ANDROID_HOME, ANDROID_SDK_ROOT,
// three fixed locations, then each non-empty PATH entry.
std::optional<std::string> FindAdb() {
  std::string explicit_path = EnvOrEmpty("TAVREL_ADB_PATH");
  if (IsUsable(explicit_path)) return explicit_path;
  for (const char* sdk_variable : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
    std::string sdk = EnvOrEmpty(sdk_variable);
    if (!sdk.empty() && IsUsable(sdk + "/platform-tools/adb")) return sdk + "/platform-tools/adb";
  }
  for (const char* fixed : {"/opt/homebrew/bin/adb", "/usr/local/bin/adb",
                            "/Applications/Android Studio.app/Contents/platform-tools/adb"}) {
    if (IsUsable(fixed)) return std::string(fixed);
  }
  std::stringstream path(EnvOrEmpty("PATH"));
  std::string entry;
  while (std::getline(path, entry, ':')) {
    if (entry.empty()) continue;
    std::string candidate = (std::filesystem::path(entry) / "adb").string();
    if (IsUsable(candidate)) return candidate;
  }
  return std::nullopt;
}

LogcatCapture::LogcatCapture(std::string headset_log_path) : headset_log_path_(std::move(headset_log_path)) {}

LogcatCapture::~LogcatCapture() { Stop(); }

void LogcatCapture::ClearDeviceLog(const std::string& adb) {
  pid_t pid = SpawnAdb(adb, {"logcat", "-c"}, -1);
  bool ok = false;
  if (pid > 0) {
    int status = 0;
    // After 750 ms comes SIGTERM and 500 ms more, then SIGKILL and a blocking wait, so the child
    // is always reaped.
    if (PollExit(pid, 750ms, &status)) {
      ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
      SignalChildAndGroup(pid, SIGTERM);
      if (!PollExit(pid, 500ms, &status)) {
        SignalChildAndGroup(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
  }
  if (!ok) spdlog::warn("Quest logcat clear timed out or failed; continuing capture without clearing");
}

void LogcatCapture::Start() {
  if (running_.load() || pipe_ != nullptr || child_ != -1) return;
  std::optional<std::string> adb = FindAdb();
  if (!adb) {
    spdlog::warn("Quest logcat capture requested but adb was not found");
    return;
  }
  ClearDeviceLog(*adb);

  int fds[2];
  // O_CLOEXEC keeps both ends out of other children. The dup2 inside the spawn gives adb a stdout
  // without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    spdlog::warn("Failed to create pipe for adb logcat capture");
    return;
  }
  pid_t pid = SpawnAdb(*adb, {"logcat", "-s", "Tavrel-Android:*", "Tavrel-Network:*", "Tavrel-Decoder:*"}, fds[1]);
  if (pid < 0) {
    spdlog::warn("Failed to fork adb logcat capture");
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  ::close(fds[1]);
  pipe_ = ::fdopen(fds[0], "r");
  if (pipe_ == nullptr) {
    spdlog::warn("Failed to open adb logcat capture pipe");
    ::close(fds[0]);
    SignalChildAndGroup(pid, SIGTERM);
    WaitForLogcatProcessExit(pid);
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(headset_log_path_).parent_path(), ec);
  // Mode "w" truncates the previous capture.
  headset_log_ = std::fopen(headset_log_path_.c_str(), "w");
  if (headset_log_ == nullptr) {
    spdlog::warn("Failed to open {} for writing", headset_log_path_);
    std::fclose(pipe_);
    pipe_ = nullptr;
    SignalChildAndGroup(pid, SIGTERM);
    WaitForLogcatProcessExit(pid);
    return;
  }
  child_ = pid;
  running_ = true;
  thread_ = std::thread([this] { ReadLines(); });
  spdlog::info("Quest logcat capture started via {} → {}", *adb, headset_log_path_);
}

void LogcatCapture::ReadLines() {
  char line[4096];
  // fgets blocks, so clearing running_ alone does not end the loop; the end of file that follows
  // the child's exit does. Lines longer than 4095 bytes are copied in pieces, in order.
  while (running_.load() && pipe_ != nullptr) {
    if (std::fgets(line, sizeof(line), pipe_) == nullptr) break;
    std::fputs(line, headset_log_);
    std::fflush(headset_log_);
  }
}

void LogcatCapture::WaitForLogcatProcessExit(pid_t pid) {
  int status = 0;
  // 20 non-blocking polls, with 475 ms of sleep between them, then 25 ms more before SIGKILL.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(25ms);
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || done < 0) return;
  }
  std::this_thread::sleep_for(25ms);
  SignalChildAndGroup(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

void LogcatCapture::Stop() {
  // The order matters. Killing the child ends the reader's fgets, the join follows, and pipe_ is
  // closed only after the reader can no longer use it.
  running_ = false;
  if (child_ != -1) {
    SignalChildAndGroup(child_, SIGTERM);
    WaitForLogcatProcessExit(child_);
    child_ = -1;
  }
  if (thread_.joinable()) thread_.join();
  if (pipe_ != nullptr) {
    std::fclose(pipe_);
    pipe_ = nullptr;
  }
  if (headset_log_ != nullptr) {
    std::fclose(headset_log_);
    headset_log_ = nullptr;
  }
}

}  // namespace tavrel
