/*
 * Keeps a rolling window of valid, newer samples from one process, ordered oldest first.
 */
#include "StreamHealthHistory.h"

bool StreamHealthHistory::add(const StreamStatsSample& sample) {
  if (!sample.valid) return false;
  if (!samples_.isEmpty()) {
    const StreamStatsSample& newest = samples_.last();
    if (newest.processId != sample.processId) {
      samples_.clear();
    } else if (sample.seq <= newest.seq) {
      return false;
    }
  }
  samples_.append(sample);
  while (samples_.first().updatedAtMs < sample.updatedAtMs - kSpanMs) samples_.removeFirst();
  return true;
}

double StreamHealthHistory::secondsBeforeNewest(const StreamStatsSample& sample) const {
  if (samples_.isEmpty()) return 0.0;
  return static_cast<double>(sample.updatedAtMs - samples_.last().updatedAtMs) / 1000.0;
}
