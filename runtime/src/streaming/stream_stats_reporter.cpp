#include "streaming/stream_stats_reporter.h"

#include <atomic>

#include "config/diag_log.h"
#include "config/whole_file.h"
#include "config/env_reading.h"
#include "config/frame_diag_writer.h"
#include "config/runtime_status.h"
#include "tavrel/runtime_platform.h"

namespace tavrel {
namespace {

// Process-wide, so a later stream in the same process never goes back.
uint64_t NextSeq() {
  static std::atomic<uint64_t> seq{0};
  return seq.fetch_add(1) + 1;
}

void WriteRecord(const std::string& path, const std::string& temporary_path, StreamStatsRecord record) {
  record.seq = NextSeq();
  record.process_id = runtime_platform::ProcessId();
  record.updated_at_unix_ms = kest::WallClockMillis();
  // A file that cannot be written now is tried again at the next tick.
  WriteFileWhole(path, StreamStatsDocument(record), temporary_path);
}

}  // namespace

StreamStatsReporter::StreamStatsReporter(std::string path, CounterSource source, std::chrono::milliseconds period)
    : path_(std::move(path)),
      temporary_path_(ProcessTemporaryPath(path_)),
      source_(std::move(source)),
      period_(period) {}

StreamStatsReporter::~StreamStatsReporter() { Stop(); }

bool StreamStatsReporter::EnabledByEnvironment() {
  const std::optional<int64_t> value = EnvInteger("KEST_STREAM_STATS");
  return !value || *value != 0;
}

void StreamStatsReporter::Start() {
  if (running_ || path_.empty()) return;
  running_ = true;
  SetPeriodicDiagTask([this] { Tick(); }, period_);
}

void StreamStatsReporter::Stop() {
  if (!running_) return;
  running_ = false;
  ClearPeriodicDiagTask();
  std::lock_guard lock(mutex_);
  previous_.reset();
  if (!last_) return;
  StreamStatsRecord ended = *last_;
  ended.ended = true;
  last_.reset();
  Write(ended);
}

void StreamStatsReporter::Tick() {
  std::optional<StreamCounters> now = source_();
  std::lock_guard lock(mutex_);
  if (!now) {
    previous_.reset();
    return;
  }
  if (previous_) {
    last_ = StreamStatsBetween(*previous_, *now);
    Write(*last_);
    // The encoder opens with the first frame after a headset connects; the
    // status file names it from then on.
    if (!last_->encoder.empty()) RuntimeStatus::SetEncoder(last_->encoder);
  }
  previous_ = now;
}

void StreamStatsReporter::Write(StreamStatsRecord record) { WriteRecord(path_, temporary_path_, std::move(record)); }

void StreamStatsReporter::WriteStartFailure(const std::string& path, const std::string& reason) {
  if (path.empty()) return;
  StreamStatsRecord record;
  record.start_failure = reason.empty() ? "the streaming service could not start" : reason;
  WriteRecord(path, ProcessTemporaryPath(path), std::move(record));
}

}  // namespace tavrel
