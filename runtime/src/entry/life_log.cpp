/*
 * Writes timestamped, sequence-numbered trace lines to runtime.log in the logs directory. It also
 * keeps per-second maxima of entry-function durations, which go to the diagnostics log as one line
 * once a second has passed.
 */
#include "entry/life_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "config/diag_log.h"
#include "tavrel/capped_log_file.h"
#include "tavrel/runtime_platform.h"

namespace tavrel {
namespace {

std::atomic<int> g_life_sequence{0};
std::once_flag g_life_dir_once;

}  // namespace

void KestLifeLog(const char* name, const char* text) {
  std::string dir = runtime_platform::LogsDir();
  if (dir.empty()) return;
  // The directory is created at most once per process; a failure is swallowed through the error
  // code and not retried.
  std::call_once(g_life_dir_once, [&] {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
  });
  int sequence = ++g_life_sequence;
  const char* safe_name = name ? name : "";
  bool has_text = text != nullptr && text[0] != '\0';
  runtime_platform::AppendCappedLogText(
      runtime_platform::JoinPath(dir, "runtime.log"),
      fmt::format("{} kest-D19-life #{} {}{}{}\n", kest::WallClockMillis(), sequence, safe_name, has_text ? " " : "",
                  has_text ? text : ""));
}

std::optional<std::string> EntryDurationMaxima::Note(const char* name, double milliseconds, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  char first = (name != nullptr) ? name[0] : '\0';
  // A name starting with 's' counts as sync and 'h' as haptic; any other name, or null, counts as
  // locate.
  double& slot = first == 's' ? sync_ : first == 'h' ? haptic_ : locate_;
  slot = std::max(slot, milliseconds);
  // The first call only starts the window, but its duration still counts toward the first report.
  if (!last_report_) {
    last_report_ = now;
    return std::nullopt;
  }
  // A report is due only on a call made more than a second after the last report, so with no calls
  // nothing is written.
  if (now - *last_report_ <= std::chrono::seconds(1)) return std::nullopt;
  std::string text = fmt::format("max sync={:.3f}ms locate={:.3f}ms haptic={:.3f}ms over last second", sync_, locate_,
                                 haptic_);
  sync_ = locate_ = haptic_ = 0;
  last_report_ = now;
  return text;
}

void KestNoteEntryDuration(const char* name, double milliseconds) {
  static EntryDurationMaxima maxima;
  if (auto report = maxima.Note(name, milliseconds, EntryDurationMaxima::Clock::now())) {
    kest::DiagLog("kest-ST2n-bf ourtime", *report);
  }
}

}  // namespace tavrel
