// The throttled diagnostics of xrEndFrame: the interval between ends (a
// warning for every gap above 40 ms and a once-a-second summary), the
// submitted projection swapchains, the frame pipeline counters and the
// duration of the hand-off to streaming.
//
// Process-wide (one session at a time); only xrEndFrame and xrLocateViews
// write to it, and nothing in it changes what a frame does.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace tavrel {

class EndFrameDiagnostics {
 public:
  // What the ages of the last frame calls and the GPU say about a long gap.
  struct GapContext {
    int64_t wait_exit = 0;
    int64_t begin_entry = 0;
    int64_t last_wait = 0, last_begin = 0, last_locate = 0, last_acquire = 0, last_image_wait = 0, last_release = 0;
    double gpu_commit_age_ms = -1, gpu_done_age_ms = -1, gpu_sched_ms = 0, gpu_span_ms = 0;
    uint32_t blits_in_flight = 0, blits_in_flight_max = 0;
  };
  // The first cause of a gap: wait to begin, begin to end, the GPU queue, or
  // the application's own pacing.
  static const char* GapCause(int64_t now, const GapContext& context);

  static constexpr int64_t kGapWarningNs = 40'000'000;
  // Whether a gap between xrEndFrame entries deserves the warning: above
  // kGapWarningNs, or above that beyond the period xrWaitFrame paces to for
  // a slow encoder (encoder_paced_period, 0 while the encoder keeps up), so
  // that a deliberate slow pace does not warn every frame.
  static bool IsLongGap(int64_t gap, int64_t encoder_paced_period) {
    return gap > encoder_paced_period + kGapWarningNs;
  }
  // An xrEndFrame entry at now (steady ns); the gap since the previous entry
  // (0 for the first).
  int64_t NoteEndEntry(int64_t now);
  // The warning line for a gap above kGapWarningNs.
  static std::string GapWarning(int64_t now, int64_t gap, const GapContext& context);
  // The gap summary, once a second (empty when not due).
  std::string TakeGapSummaryIfDue(int64_t now);

  void NoteBegin();
  void NoteLocate();
  // A frame that passed validation: its projection swapchains (0 without a
  // projection layer), its quad layers, the first quad's swapchain and whether
  // that quad is drawn into the streamed picture.
  void NoteSubmitted(uint64_t left, uint64_t right, uint32_t quads, uint64_t first_quad, bool first_quad_drawn);
  void NoteDroppedNoPose();
  void NoteSent(bool multiple_locates, int64_t enqueue_ns);

  // Once-a-second lines (empty when not due): the projection swapchains, the
  // pipeline counters (with the bridge's mailbox drops), the enqueue timing.
  struct Lines {
    std::string swapchains;
    std::string pipeline;
    std::string enqueue;
  };
  bool TakeWindowIfDue(int64_t now, size_t live_swapchains, uint64_t mailbox_dropped, Lines* lines);

 private:
  std::mutex mutex_;
  // Gaps between xrEndFrame entries.
  int64_t last_end_entry_ = 0;
  std::vector<double> gaps_ms_;
  int64_t gap_window_start_ = 0;
  // Submitted swapchains in the window.
  uint64_t last_left_ = 0, last_right_ = 0;
  std::unordered_set<uint64_t> distinct_;
  uint64_t quads_ = 0;
  uint64_t quad_swapchain_ = 0;
  bool quad_swapchain_drawn_ = false;
  uint64_t window_frames_ = 0;
  // Pipeline counters since the process started.
  uint64_t begins_ = 0, locates_ = 0, ends_ = 0, dropped_no_pose_ = 0, multiple_locate_ = 0, enqueued_ = 0;
  std::vector<double> enqueue_ms_;
  int64_t window_start_ = 0;
};

EndFrameDiagnostics& ProcessEndFrameDiagnostics();

}  // namespace tavrel
