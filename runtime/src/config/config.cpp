/*
 * Builds the process-wide configuration. The constructor derives every file path from the three
 * folders, forces a first read of the TOML file under the mutex, and only then sets up logging and
 * the headset capture, because both read file_logging and quest_logcat from the values just
 * loaded. Later reads go through RefreshIfNeeded, which at most once per kRefreshIntervalNs
 * re-parses, and only when the resolved path, its existence or its write time has moved. values_,
 * config_path_in_use_ and the change-tracking fields are touched only while mutex_ is held.
 */
#include "config/config.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "config/log_listeners.h"
#include "config/shared_settings.h"
#include "config/toml_reader.h"
#include "tavrel/runtime_platform.h"

namespace tavrel {
namespace {

constexpr const char* kTomlName = "tavrel-runtime.toml";

// Any address inside this library locates its file.
void ModuleAnchor() {}

}  // namespace

int64_t SteadyNowNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

Config& Config::Get() {
  // A function-local static, so it is built once on the first call even with concurrent callers.
  // Its destructor runs at exit and stops the capture.
  static Config config(
      Folders{runtime_platform::ConfigRoot(), runtime_platform::StateRoot(),
              runtime_platform::ModuleDirectory(reinterpret_cast<const void*>(&ModuleAnchor))},
      &SteadyNowNs);
  return config;
}

Config::Config(Folders folders, SteadyClock clock) : clock_(std::move(clock)) {
  DetectDylibDir(std::move(folders));
  {
    std::lock_guard lock(mutex_);
    // Forced, because nothing has been recorded yet. A forced reload also returns before the
    // capture toggle and the log line, since neither the logger nor the capture exists at this
    // point.
    ReloadIfChangedLocked(true);
  }
  SetupLogging();
  // Created even when capture is off, so Start and Stop can dereference logcat_ without a null
  // check.
  logcat_ = std::make_unique<LogcatCapture>(headset_log_path_);
  if (values_.quest_logcat) logcat_->Start();
}

Config::~Config() {
  if (logcat_) logcat_->Stop();
}

void Config::DetectDylibDir(Folders folders) {
  // The fallbacks chain: module dir, then config root, then state root. For example, folders {"",
  // "", "/x/lib"} put both roots at "/x/lib" and the runtime log at "/x/lib/tavrel-runtime.log".
  module_dir_ = folders.module_dir.empty() ? "." : folders.module_dir;
  config_root_ = folders.config_root.empty() ? module_dir_ : folders.config_root;
  std::string state_root = folders.state_root.empty() ? config_root_ : folders.state_root;
  config_path_in_use_ = runtime_platform::JoinPath(config_root_, kTomlName);
  runtime_log_path_ = runtime_platform::JoinPath(state_root, "tavrel-runtime.log");
  headset_log_path_ = runtime_platform::JoinPath(state_root, "tavrel-headset.log");
  status_file_path_ = runtime_platform::JoinPath(state_root, "runtime_status.json");
  stream_stats_file_path_ = runtime_platform::JoinPath(state_root, "stream_stats.json");
}

void Config::ResolveConfigFilePath(std::string* path, bool* exists) const {
  std::string preferred = runtime_platform::JoinPath(config_root_, kTomlName);
  std::string beside_library = runtime_platform::JoinPath(module_dir_, kTomlName);
  std::error_code ec;
  // symlink_status counts a dangling link as present; its write time and ifstream then fail. The
  // preferred path wins when both files exist. When neither exists the preferred path is reported,
  // so a file created there later shows up as a change of existence.
  if (std::filesystem::exists(std::filesystem::symlink_status(preferred, ec))) {
    *path = preferred;
    *exists = true;
  } else if (std::filesystem::exists(std::filesystem::symlink_status(beside_library, ec))) {
    *path = beside_library;
    *exists = true;
  } else {
    *path = preferred;
    *exists = false;
  }
}

void Config::ReloadIfChangedLocked(bool force) {
  std::string path;
  bool exists = false;
  ResolveConfigFilePath(&path, &exists);
  std::error_code ec;
  std::filesystem::file_time_type write_time{};
  bool time_read = false;
  if (exists) {
    write_time = std::filesystem::last_write_time(path, ec);
    time_read = !ec;
  }
  // A file whose write time could not be read is never unchanged, so it is re-parsed at every
  // check.
  bool unchanged = path == config_path_in_use_ && exists == file_existed_ &&
                   (!exists || (time_read && write_time_read_ && write_time == recorded_write_time_));
  if (!force && unchanged) return;

  config_path_in_use_ = path;
  file_existed_ = exists;
  write_time_read_ = exists && time_read;
  if (write_time_read_) recorded_write_time_ = write_time;
  if (const auto size = exists ? OversizedFile(path) : std::nullopt) {
    // Looked at once per change of the file; the last good values stay.
    spdlog::warn("Tavrel: {} is {} bytes, larger than 1 MiB — refused, the last good settings stay",
                 EscapeForLog(path), *size);
    return;
  }

  bool old_logcat = values_.quest_logcat;
  ConfigValues fresh;
  if (exists) {
    std::ifstream input(path);
    // A file that exists but cannot be opened leaves fresh at its defaults, so every value resets
    // rather than keeping the previous ones.
    if (input) fresh = ParseConfigToml(input, ConfigValues{});
  }
  values_ = fresh;

  if (force) return;
  if (values_.quest_logcat != old_logcat && logcat_) {
    if (values_.quest_logcat) {
      logcat_->Start();
    } else {
      logcat_->Stop();
    }
  }
  spdlog::info(
      "Tavrel: Reloaded config from {} (runtime_enabled={} bitrate={}Mbps fov={} res_scale={:.2f} keyframe={}s "
      "preset={} transport={} quest_logcat={})",
      EscapeForLog(path), values_.runtime_enabled, values_.bitrate_mbps, values_.fov_degrees, values_.resolution_scale,
      values_.keyframe_interval_sec, EscapeForLog(values_.encoder_preset), EscapeForLog(values_.transport),
      values_.quest_logcat);
}

void Config::RefreshIfNeeded() {
  std::lock_guard lock(mutex_);
  int64_t now = clock_();
  // The sentinel is tested first, because now minus INT64_MIN would overflow.
  if (last_check_ns_ == std::numeric_limits<int64_t>::min() || now - last_check_ns_ >= kRefreshIntervalNs) {
    last_check_ns_ = now;
    ReloadIfChangedLocked(false);
  }
}

ConfigValues Config::GetValues() {
  RefreshIfNeeded();
  std::lock_guard lock(mutex_);
  return values_;
}

ConfigValues Config::CurrentValues() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void Config::LoadConfigFile() {
  std::lock_guard lock(mutex_);
  ReloadIfChangedLocked(true);
}

std::string Config::ConfigFilePathInUse() const {
  std::lock_guard lock(mutex_);
  return config_path_in_use_;
}

void Config::StartLogcatCapture() {
  std::lock_guard lock(mutex_);
  logcat_->Start();
}

void Config::StopLogcatCapture() {
  std::lock_guard lock(mutex_);
  logcat_->Stop();
}

bool Config::IsLogcatCaptureRunning() const { return logcat_ && logcat_->IsRunning(); }

void Config::SetupLogging() {
  // The console takes info and above, while the logger and the file take debug, so debug lines
  // reach only the file and the listeners.
  auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
  console->set_level(spdlog::level::info);
  std::vector<spdlog::sink_ptr> sinks{console};
  if (values_.file_logging) {
    try {
      std::filesystem::create_directories(std::filesystem::path(runtime_log_path_).parent_path());
      auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(runtime_log_path_, 5 * 1024 * 1024, 2, false);
      file->set_level(spdlog::level::debug);
      sinks.push_back(file);
    } catch (const std::exception& error) {
      // Written with fprintf because no logger exists yet. On failure the console and the
      // listeners still log.
      std::fprintf(stderr, "Tavrel: Failed to create log file %s: %s\n", runtime_log_path_.c_str(), error.what());
    }
  }
  // Added whether or not file logging is on, so AddLogListener always has a place to attach.
  sinks.push_back(LogListenerSink());
  auto logger = std::make_shared<spdlog::logger>("", sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::debug);
  logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
  spdlog::set_default_logger(logger);
  spdlog::flush_every(std::chrono::seconds(1));

  spdlog::info("Tavrel Runtime starting (config from {})", config_path_in_use_);
  spdlog::info("  runtime_enabled={} file_logging={} quest_logcat={}", values_.runtime_enabled, values_.file_logging,
               values_.quest_logcat);
  spdlog::info("  bitrate={}Mbps fov={}° res_scale={:.2f} keyframe={}s preset={} transport={}", values_.bitrate_mbps,
               values_.fov_degrees, values_.resolution_scale, values_.keyframe_interval_sec, values_.encoder_preset,
               values_.transport);
}

}  // namespace tavrel
