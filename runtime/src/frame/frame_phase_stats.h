// Counters of the frame calls (wait, begin, end, locate) and of the
// swapchain image calls (acquire, image wait, release), read once a second
// by xrWaitFrame for its diagnostic lines.
//
// Every frame call only adds to atomics; the window is summed and reset by
// the one thread that writes the lines. Nothing here changes pacing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel {

enum class FramePhase : int { Wait = 0, Begin, End, Locate, Acquire, ImageWait, Release, Count };

class FramePhaseStats {
 public:
  static constexpr int kPhases = static_cast<int>(FramePhase::Count);

  // One call of a kind, entered at entry_ns and left at exit_ns (steady ns).
  void NoteCall(FramePhase phase, int64_t entry_ns, int64_t exit_ns);
  // One acquire on a swapchain (for the per-swapchain count of the window).
  void NoteAcquire(const void* swapchain, uint32_t width, uint32_t height, int64_t format);
  // The sleep xrWaitFrame took to pace this frame.
  void NoteWaitSleep(int64_t sleep_ns);
  // A frame handed to streaming.
  void NoteEnqueue();

  // Entry time of the last call of a kind (0 before the first).
  int64_t LastEntry(FramePhase phase) const;
  int64_t LastExit(FramePhase phase) const;

  // The window's lines, written when at least a second passed since the
  // window began; blits gives the count of snapshot copies in the window.
  struct Lines {
    std::string fps;
    std::string phase;
    std::string threads;
    std::string acquires;
  };
  // True (with the lines filled and the window reset) once a second.
  bool TakeWindowIfDue(int64_t now, uint32_t target_fps, int64_t predicted_period_ns, uint64_t (*blits)(),
                       Lines* lines);

 private:
  struct PhaseCounters {
    std::atomic<uint64_t> calls{0};
    std::atomic<int64_t> duration_sum{0};
    std::atomic<int64_t> period_sum{0};  // entry to entry
    std::atomic<uint64_t> periods{0};
    std::atomic<int64_t> last_entry{0};
    std::atomic<int64_t> last_exit{0};
    std::atomic<uint64_t> thread{0};
  };
  struct Interval {
    std::atomic<int64_t> sum{0};
    std::atomic<uint64_t> count{0};
    void Add(int64_t value);
    double AverageMs();  // and reset
  };
  struct SwapchainAcquires {
    const void* swapchain;
    uint32_t width;
    uint32_t height;
    int64_t format;
    uint64_t count;
  };

  std::array<PhaseCounters, kPhases> phases_{};
  Interval wait_to_begin_;
  Interval begin_to_end_;
  Interval end_to_wait_;
  std::atomic<int64_t> sleep_sum_{0};
  std::atomic<uint64_t> sleeps_{0};
  std::atomic<uint64_t> enqueues_{0};
  // Waits entered while a begun frame was not yet ended (pipelined frames).
  std::atomic<bool> frame_open_{false};
  std::atomic<uint64_t> waits_while_open_{0};
  std::atomic<uint64_t> begins_while_open_{0};

  std::mutex acquires_mutex_;
  std::vector<SwapchainAcquires> acquires_;

  std::mutex window_mutex_;
  int64_t window_start_ = 0;
};

FramePhaseStats& ProcessFramePhaseStats();

// Records one call of a kind from construction to destruction.
class ScopedFramePhase {
 public:
  explicit ScopedFramePhase(FramePhase phase);
  ~ScopedFramePhase();
  ScopedFramePhase(const ScopedFramePhase&) = delete;
  ScopedFramePhase& operator=(const ScopedFramePhase&) = delete;

 private:
  FramePhase phase_;
  int64_t entry_;
};

}  // namespace tavrel
