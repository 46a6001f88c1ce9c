// The records of the last two minutes of one stream, oldest first, as the
// Logs pane charts them. A record already held (same process, same or older
// sequence number) is not added again; a record of another process starts a
// new history.
#pragma once

#include <QList>

#include "StreamStatsReader.h"

class StreamHealthHistory {
 public:
  static constexpr qint64 kSpanMs = 120'000;

  // False when the record was not new.
  bool add(const StreamStatsSample& sample);
  void clear() { samples_.clear(); }
  const QList<StreamStatsSample>& samples() const { return samples_; }
  // Seconds from the newest record to this one (0 for the newest, negative before).
  double secondsBeforeNewest(const StreamStatsSample& sample) const;

 private:
  QList<StreamStatsSample> samples_;
};
