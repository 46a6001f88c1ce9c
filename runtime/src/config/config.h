// The runtime's configuration singleton: folders and file names, the values
// of tavrel-runtime.toml (re-read when the file changes, checked at most
// every 250 ms), logging set-up and the optional headset log capture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "config/config_values.h"
#include "config/logcat_capture.h"

namespace tavrel {

class Config {
 public:
  // Steady-clock nanoseconds; injectable so the refresh rule can be tested.
  using SteadyClock = std::function<int64_t()>;

  struct Folders {
    std::string config_root;
    std::string state_root;
    std::string module_dir;
  };

  // The process's configuration, built on first use from the platform folders.
  static Config& Get();

  Config(Folders folders, SteadyClock clock);
  ~Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  // Refresh check, then a copy of the values.
  ConfigValues GetValues();
  // The values last read, without a refresh check: for the frame calls,
  // while a ConfigRefresher keeps them current.
  ConfigValues CurrentValues() const;
  void RefreshIfNeeded();
  // Forced reload: no capture change, no log line.
  void LoadConfigFile();

  void StartLogcatCapture();
  void StopLogcatCapture();
  bool IsLogcatCaptureRunning() const;

  void ResolveConfigFilePath(std::string* path, bool* exists) const;

  const std::string& ConfigRoot() const { return config_root_; }
  const std::string& ModuleDirectory() const { return module_dir_; }
  std::string ConfigFilePathInUse() const;
  const std::string& RuntimeLogPath() const { return runtime_log_path_; }
  const std::string& HeadsetLogPath() const { return headset_log_path_; }
  const std::string& StatusFilePath() const { return status_file_path_; }
  // stream_stats.json beside the status file.
  const std::string& StreamStatsFilePath() const { return stream_stats_file_path_; }

  static constexpr int64_t kRefreshIntervalNs = 250'000'000;

 private:
  void DetectDylibDir(Folders folders);
  void ReloadIfChangedLocked(bool force);
  void SetupLogging();

  std::string config_root_;
  std::string module_dir_;
  std::string config_path_in_use_;
  std::string runtime_log_path_;
  std::string headset_log_path_;
  std::string status_file_path_;
  std::string stream_stats_file_path_;

  mutable std::mutex mutex_;
  ConfigValues values_;
  std::filesystem::file_time_type recorded_write_time_{};
  bool file_existed_ = false;
  bool write_time_read_ = false;
  int64_t last_check_ns_ = std::numeric_limits<int64_t>::min();
  SteadyClock clock_;

  std::unique_ptr<LogcatCapture> logcat_;
};

// Steady-clock nanoseconds since an arbitrary origin.
int64_t SteadyNowNs();

}  // namespace tavrel
