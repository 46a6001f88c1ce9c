// Timing of the snapshot copies on the application's queue: when the last
// one was committed and finished, how long it waited behind the
// application's own GPU work, how long it ran, and how many are in flight.
// Read by the xrEndFrame gap warning and by the once-a-second copy line.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

struct MetalGpuSnapshot {
  double last_commit_age_ms = -1;  // -1: no copy yet
  double last_done_age_ms = -1;
  double last_sched_ms = 0;  // commit to start on the queue
  double last_span_ms = 0;   // start to end
  uint32_t in_flight = 0;
  uint32_t in_flight_max = 0;  // since the previous snapshot
};

// Ages are measured at now_seconds on the GPU host clock; resets the maximum.
MetalGpuSnapshot KestGetMetalGpuSnapshot(double now_seconds);

// A copy committed at commit_seconds (GPU host clock).
void KestNoteBlitCommitted(double commit_seconds);
// The copy committed at commit_seconds ran from start to end.
void KestNoteBlitCompleted(double commit_seconds, double start_seconds, double end_seconds);

// The average scheduling delay and span of the copies completed in the
// window, once a second (empty when not due or when none completed).
std::string KestTakeBlitTimingLineIfDue(double now_seconds);

}  // namespace tavrel
