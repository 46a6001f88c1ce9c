/*
 * Accumulates the loudest block peak and the block count over one-second windows, reporting when a
 * window closes and warning once about lasting silence.
 */
#include "audio/level_window.h"

namespace tavrel::audio {

namespace {
constexpr int64_t kWindowNs = 1'000'000'000;
}  // namespace

void AudioLevelWindow::RaisePeak(float block_peak) {
  float current = peak_.load(std::memory_order_relaxed);
  // compare_exchange_weak reloads current on failure, so the loop stops once the stored peak is at
  // least block_peak.
  while (block_peak > current && !peak_.compare_exchange_weak(current, block_peak, std::memory_order_relaxed)) {
  }
}

std::optional<AudioLevelWindow::Report> AudioLevelWindow::Add(float block_peak, int64_t now_ns) {
  RaisePeak(block_peak);
  callbacks_.fetch_add(1, std::memory_order_relaxed);

  int64_t last = last_report_ns_.load();
  if (last == kNotStarted) {
    // The first window starts with the first block rather than at an
    // arbitrary clock origin.
    last_report_ns_.compare_exchange_strong(last, now_ns);
    return std::nullopt;
  }
  if (now_ns - last <= kWindowNs) return std::nullopt;
  if (!last_report_ns_.compare_exchange_strong(last, now_ns)) return std::nullopt;  // another caller closed it

  Report report;
  report.peak = peak_.exchange(0.0f);
  report.callbacks = callbacks_.exchange(0);
  if (report.peak > kSilenceThreshold) {
    silent_windows_.store(0);
  } else {
    int before = silent_windows_.fetch_add(1);
    // before counts earlier quiet windows, so the warning comes on the
    // kSilentWindowsBeforeWarning-th in a row, and only once.
    if (before >= kSilentWindowsBeforeWarning - 1 && !silence_warned_.exchange(true)) {
      report.silence_warning = true;
    }
  }
  return report;
}

}  // namespace tavrel::audio
