// Percentiles of the stream's timing histograms over an interval.
#pragma once

#include <tav/tav_stream.h>

namespace tavrel {

// The duration below which the share p (0 to 1) of the interval's samples
// fall, from the bucket counts at its start and end; 0 without samples.
double TimingPercentileMs(const TavTimingCounts& before, const TavTimingCounts& after, double p);

}  // namespace tavrel
