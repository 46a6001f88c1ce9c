// The pace of the frame loop, for the statistics reader on another thread:
// a process-wide atomic that xrWaitFrame writes and nothing in the frame
// loop reads back.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrel {

struct StreamPaceCounters {
  // Panel periods per frame that the last xrWaitFrame paced the application
  // to (rounded to the nearest whole period); 1 at the panel's own rate.
  std::atomic<int64_t> pace_multiple{1};
};

StreamPaceCounters& ProcessStreamPaceCounters();

}  // namespace tavrel
