// Copies the headset client's Android log (adb logcat) into a file while
// the TOML switch quest_logcat is on.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace tavrel {

// The adb program to use: TAVREL_ADB_PATH, the Android SDK variables, the
// usual install folders, then PATH. Empty when none is usable.
std::optional<std::string> FindAdb();

class LogcatCapture {
 public:
  explicit LogcatCapture(std::string headset_log_path);
  ~LogcatCapture();
  LogcatCapture(const LogcatCapture&) = delete;
  LogcatCapture& operator=(const LogcatCapture&) = delete;

  void Start();
  void Stop();
  bool IsRunning() const { return running_.load(); }

 private:
  void ClearDeviceLog(const std::string& adb);
  void ReadLines();
  // SIGTERM has been sent; waits briefly, then kills.
  static void WaitForLogcatProcessExit(pid_t pid);

  std::string headset_log_path_;
  std::atomic<bool> running_{false};
  FILE* pipe_ = nullptr;
  FILE* headset_log_ = nullptr;
  std::thread thread_;
  pid_t child_ = -1;
};

}  // namespace tavrel
