// The pace of xrWaitFrame: an exponential average of the application's busy
// time between frames, raised to a whole number of panel periods.
//
// One pacer serves the process (its averages survive sessions); the clock is
// passed in so the arithmetic can be checked without sleeping.
#pragma once

#include <cstdint>
#include <mutex>

#include "frame/pacing_settings.h"

namespace tavrel {

class FramePacer {
 public:
  explicit FramePacer(PacingSettings settings) : settings_(settings) {}

  const PacingSettings& Settings() const { return settings_; }

  // The paced period for a wait entered at now (steady ns) with the stream's
  // base period; updates the busy average and the multiple.
  int64_t PacedPeriod(int64_t now, int64_t base_period_ns, uint32_t target_hz);
  // The moment a wait finished pacing: the start of the next busy sample.
  void NoteWake(int64_t now);

  // How long to sleep for a wanted delay: shortened by the average amount
  // the sleeps of earlier frames overshot, so wake-to-wake periods average
  // to the paced period instead of period plus the scheduler's wake latency.
  int64_t SleepFor(int64_t wanted_ns) const;
  // A sleep meant to end at intended ended at actual.
  void NoteSleepEnd(int64_t intended, int64_t actual);
  int64_t OversleepAverage() const;

  // Sleeps the wanted delay from now through sleep_then_now (which sleeps the
  // given nanoseconds and returns the clock after it), shortened by the
  // learned overshoot, and learns the overshoot of this sleep against the
  // moment it was asked to end. Returns the clock after the sleep (now when
  // nothing is left to sleep).
  using Sleeper = int64_t (*)(int64_t ns);
  int64_t PacedSleep(int64_t now, int64_t wanted_ns, Sleeper sleep_then_now);

  int64_t BusyAverage() const;
  int64_t Multiple() const;
  int32_t StableCount() const;

 private:
  void UpdateBusyAverageLocked(int64_t now);
  int64_t QuantisedPeriodLocked();
  void WriteDiagnosticLocked(int64_t period, uint32_t target_hz);

  PacingSettings settings_;
  mutable std::mutex mutex_;
  int64_t busy_average_ = 0;
  int64_t last_wake_ = 0;
  int64_t multiple_ = 1;
  int32_t stable_count_ = 0;
  int64_t last_average_ = 0;
  uint64_t calls_ = 0;
  bool force_logged_ = false;
  int64_t oversleep_average_ = 0;
};

FramePacer& ProcessFramePacer();

}  // namespace tavrel
