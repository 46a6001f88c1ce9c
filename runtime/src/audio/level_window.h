// The once-a-second level report of the audio capture and its silence
// watch. Callable from the audio thread without blocking: everything is
// atomic, and exactly one caller closes each window.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

namespace tavrel::audio {

class AudioLevelWindow {
 public:
  // A peak above this is sound; at or below it the window counts as silent.
  static constexpr float kSilenceThreshold = 0.0001f;
  // The silence warning comes with this many silent windows in a row.
  static constexpr int kSilentWindowsBeforeWarning = 15;

  struct Report {
    float peak = 0.0f;
    uint32_t callbacks = 0;
    bool silence_warning = false;  // true once per object
  };

  // Adds one callback's block peak at now_ns (a monotonic clock). Returns a
  // report when more than a second has passed since the previous report (or
  // since the first callback).
  std::optional<Report> Add(float block_peak, int64_t now_ns);

  int SilentWindows() const { return silent_windows_.load(); }

 private:
  static constexpr int64_t kNotStarted = std::numeric_limits<int64_t>::min();

  void RaisePeak(float block_peak);

  std::atomic<float> peak_{0.0f};
  std::atomic<uint32_t> callbacks_{0};
  std::atomic<int64_t> last_report_ns_{kNotStarted};
  std::atomic<int> silent_windows_{0};
  std::atomic<bool> silence_warned_{false};
};

}  // namespace tavrel::audio
