/*
 * Sets the period xrWaitFrame paces to and shortens its sleeps by a learned overshoot, with every
 * read and update under one mutex. PacedPeriod turns the time since the last NoteWake into a busy
 * sample, adds a sixteenth of headroom and, with quantising on, rounds the period up to whole
 * panel periods. PacedSleep sleeps through the caller's function and feeds the real wake time back
 * into the overshoot average. Calling NoteWake after each paced wait starts the next busy sample.
 */
#include "frame/frame_pacer.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>

#include "config/diag_log.h"
#include "config/frame_diag_writer.h"

namespace tavrel {

void FramePacer::UpdateBusyAverageLocked(int64_t now) {
  if (last_wake_ == 0) return;
  int64_t sample = now - last_wake_;
  // Without a previous wake there is no sample, and samples outside 1 ns to just under 100 ms are
  // dropped so one long pause does not move the average.
  if (sample < 1 || sample > 99'999'999) return;
  if (busy_average_ == 0) {
    busy_average_ = sample;
  } else {
    // Each later sample moves the average a tenth of the way: an average of 10 ms and a sample of
    // 20 ms give 11 ms.
    busy_average_ += (sample - busy_average_) / 10;  // truncates toward zero
  }
}

int64_t FramePacer::QuantisedPeriodLocked() {
  const int64_t panel = settings_.PanelPeriodNs();
  const int64_t average = busy_average_;
  // A forced multiple of 1 to 8 skips the average and the stability tracking, and its log line
  // prints once per pacer.
  if (settings_.force_multiple >= 1 && settings_.force_multiple <= 8) {
    multiple_ = settings_.force_multiple;
    if (!force_logged_) {
      force_logged_ = true;
      spdlog::info("[ServerBuild] kest-D13-forcemult: vsync multiple PINNED to {} ({}fps at 90Hz panel)", multiple_,
                   90 / multiple_);
    }
    return multiple_ * panel;
  }
  const int32_t stable_before = stable_count_;
  // Stable means the average moved by less than a tenth of itself. Once the count reaches 600 it
  // is never reset again.
  if (last_average_ >= 1 && average >= 1 && std::llabs(average - last_average_) * 10 < average) {
    ++stable_count_;
  } else if (stable_count_ <= 599) {
    stable_count_ = 0;
  }
  last_average_ = average;
  // Ceiling of the average plus a sixteenth over the panel period, at least 1. A 12 ms average on
  // an 11.1 ms panel gives 12.75 ms, so the multiple is 2 and the period is 22.2 ms.
  int64_t m = std::max<int64_t>(1, (average + panel + average / 16 - 1) / panel);
  // The decision uses the count from before this call. Until 600 stable calls the multiple follows
  // m both up and down; from then on it can only rise.
  multiple_ = (stable_before < 600) ? m : std::max(multiple_, m);
  return multiple_ * panel;
}

void FramePacer::WriteDiagnosticLocked(int64_t period, uint32_t target_hz) {
  const int64_t panel = settings_.PanelPeriodNs();
  const int64_t average = busy_average_;
  bool note = average > 0 && average + average / 16 < panel && panel < period;
  PostDiagFileLine("kest-D3-adaptivepace",
                   fmt::format("busy_ema={:.1f}ms paced={:.1f}ms (={:.0f} fps) mult={} panel=11.1ms target_hz={} "
                            "quantize={}{}",
                            average / 1e6, period / 1e6, period > 0 ? 1e9 / period : 0.0, multiple_, target_hz,
                            settings_.quantize ? "ON(panel=90)" : "OFF",
                            note ? "  [busy fits the panel period AT THIS RATE — see note]" : ""));
}

int64_t FramePacer::PacedPeriod(int64_t now, int64_t base_period_ns, uint32_t target_hz) {
  std::lock_guard lock(mutex_);
  int64_t period = base_period_ns;
  // With adaptive pacing off the base period passes through unchanged and no average is touched.
  if (!settings_.adaptive) return period;
  UpdateBusyAverageLocked(now);
  if (busy_average_ > 0) {
    period = std::max(period, busy_average_ + busy_average_ / 16);
    if (settings_.quantize) period = QuantisedPeriodLocked();
  }
  // Every 120th adaptive call writes one diagnostic line.
  if (++calls_ % 120 == 0) WriteDiagnosticLocked(period, target_hz);
  return period;
}

void FramePacer::NoteWake(int64_t now) {
  std::lock_guard lock(mutex_);
  if (settings_.adaptive) last_wake_ = now;
}

int64_t FramePacer::SleepFor(int64_t wanted_ns) const {
  std::lock_guard lock(mutex_);
  return std::max<int64_t>(0, wanted_ns - oversleep_average_);
}

void FramePacer::NoteSleepEnd(int64_t intended, int64_t actual) {
  constexpr int64_t kMaxCompensation = 2'000'000;
  std::lock_guard lock(mutex_);
  oversleep_average_ += (actual - intended - oversleep_average_) / 8;
  // Eighth-weight average of how late sleeps end, kept within 0 to 2 ms, so early wakes never
  // lengthen a sleep.
  oversleep_average_ = std::clamp<int64_t>(oversleep_average_, 0, kMaxCompensation);
}

int64_t FramePacer::PacedSleep(int64_t now, int64_t wanted_ns, Sleeper sleep_then_now) {
  const int64_t sleep = SleepFor(wanted_ns);
  // When there is nothing to sleep, nothing is learned either.
  if (sleep <= 0) return now;
  const int64_t after = sleep_then_now(sleep);
  // Measured against the shortened sleep's own end: measured against the
  // wanted end, the average would settle at half the overshoot.
  NoteSleepEnd(now + sleep, after);
  return after;
}

int64_t FramePacer::OversleepAverage() const {
  std::lock_guard lock(mutex_);
  return oversleep_average_;
}

int64_t FramePacer::BusyAverage() const {
  std::lock_guard lock(mutex_);
  return busy_average_;
}

int64_t FramePacer::Multiple() const {
  std::lock_guard lock(mutex_);
  return multiple_;
}

int32_t FramePacer::StableCount() const {
  std::lock_guard lock(mutex_);
  return stable_count_;
}

FramePacer& ProcessFramePacer() {
  // A plain static: unloading the library frees it; the averages survive
  // sessions, not the library.
  static FramePacer pacer(ProcessPacingSettings());
  return pacer;
}

}  // namespace tavrel
