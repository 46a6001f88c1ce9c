// Writes stream_stats.json while a stream runs: once a period (a second in
// production) the background diagnostics writer reads the stream's counters,
// turns the interval since the previous reading into a record and replaces
// the file whole, through a temporary file named after the process. Nothing
// here runs on the frame thread.
//
// Each record carries a sequence number that only grows within the process
// and the process id, so a reader can tell a live file from one left by a
// process that is gone. Stopping rewrites the last record once more, marked
// "ended".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "streaming/stream_stats_record.h"

namespace tavrel {

class StreamStatsReporter {
 public:
  // The counters now; nullopt while no headset is connected (nothing is
  // written then, and the next interval starts at the next reading).
  using CounterSource = std::function<std::optional<StreamCounters>()>;

  StreamStatsReporter(std::string path, CounterSource source,
                      std::chrono::milliseconds period = std::chrono::seconds(1));
  ~StreamStatsReporter();
  StreamStatsReporter(const StreamStatsReporter&) = delete;
  StreamStatsReporter& operator=(const StreamStatsReporter&) = delete;

  // Only one reporter runs at a time in a process; starting one replaces
  // any other's periodic writes.
  void Start();
  void Stop();

  // KEST_STREAM_STATS set to 0 turns the statistics off; read at each start.
  static bool EnabledByEnvironment();

  // Replaces the file with a record that says why the stream could not
  // start. Written at each failed start (once a second at most), so that
  // it stays fresh while the failure lasts.
  static void WriteStartFailure(const std::string& path, const std::string& reason);

 private:
  void Tick();
  void Write(StreamStatsRecord record);

  const std::string path_;
  const std::string temporary_path_;
  CounterSource source_;
  const std::chrono::milliseconds period_;
  bool running_ = false;
  // Touched by the writer's thread while running, by Stop after it.
  std::mutex mutex_;
  std::optional<StreamCounters> previous_;
  std::optional<StreamStatsRecord> last_;
};

}  // namespace tavrel
