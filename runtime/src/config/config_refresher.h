// Re-reads the runtime's configuration file in the background for the life
// of a session, so that edits (logging, headset log capture, the fallback
// field of view) apply while the frame loop streams, and no frame call ever
// waits on the file check.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavrel {

class Config;

class ConfigRefresher {
 public:
  // Starts checking at once and then every refresh interval.
  explicit ConfigRefresher(Config& config);
  // Stops and joins; a check in progress finishes first.
  ~ConfigRefresher();
  ConfigRefresher(const ConfigRefresher&) = delete;
  ConfigRefresher& operator=(const ConfigRefresher&) = delete;

 private:
  void Run();

  Config& config_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace tavrel
