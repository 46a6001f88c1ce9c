// Figures of the stream that a statistics reader takes from any thread
// without a lock: plain process-wide atomics. The streaming bridge and
// xrWaitFrame write them; nothing in the frame loop reads them back.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrel {

struct StreamPaceCounters {
  // Frames the bridge's mailbox replaced with a newer one before the encode
  // thread took them, since the library was loaded (never reset).
  std::atomic<uint64_t> mailbox_replaced_frames{0};
  // Panel periods per frame that the last xrWaitFrame paced the application
  // to (rounded to the nearest whole period); 1 at the panel's own rate.
  std::atomic<int64_t> pace_multiple{1};
};

StreamPaceCounters& ProcessStreamPaceCounters();

}  // namespace tavrel
