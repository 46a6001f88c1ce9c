/*
 * Gathers timing of the frame and swapchain calls into relaxed atomics and turns them into four
 * text lines once a second. ScopedFramePhase stamps the entry time on construction and reports
 * through NoteCall on destruction. NoteCall keeps per-kind counts, durations and entry-to-entry
 * periods. For wait, begin and end it also measures the gap since the preceding kind's last exit
 * and notes calls made while a frame was open. TakeWindowIfDue swaps each sum to zero while
 * building the lines, so a call that lands during the swap may be counted in either window.
 * Acquires are counted per swapchain, size and format under their own mutex and cleared each
 * window.
 */
#include "frame/frame_phase_stats.h"

#include <fmt/format.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "config/config.h"

namespace tavrel {
namespace {

// A window covers at least one second of steady time.
constexpr int64_t kWindowNs = 1'000'000'000;

// Indexed by FramePhase, so this order must match the enum.
const char* const kPhaseNames[FramePhaseStats::kPhases] = {"wait",    "begin",     "end",    "locate",
                                                           "acquire", "imagewait", "release"};

uint64_t CurrentThreadId() {
  // Cached per thread, so gettid is called once per thread; the value is the kernel thread id.
  static thread_local const uint64_t id = static_cast<uint64_t>(syscall(SYS_gettid));
  return id;
}

double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

void FramePhaseStats::Interval::Add(int64_t value) {
  sum.fetch_add(value, std::memory_order_relaxed);
  count.fetch_add(1, std::memory_order_relaxed);
}

double FramePhaseStats::Interval::AverageMs() {
  // Sum and count are separate atomics reset one after the other, so an Add that lands between the
  // two exchanges is split across windows.
  int64_t total = sum.exchange(0);
  uint64_t n = count.exchange(0);
  return n == 0 ? 0.0 : Ms(total) / static_cast<double>(n);
}

void FramePhaseStats::NoteCall(FramePhase phase, int64_t entry_ns, int64_t exit_ns) {
  PhaseCounters& counters = phases_[static_cast<int>(phase)];
  // The exchange reads the previous entry and stores this one in one step. The first call sees 0
  // and gives no period sample.
  int64_t previous_entry = counters.last_entry.exchange(entry_ns, std::memory_order_relaxed);
  if (previous_entry != 0) {
    counters.period_sum.fetch_add(entry_ns - previous_entry, std::memory_order_relaxed);
    counters.periods.fetch_add(1, std::memory_order_relaxed);
  }
  counters.calls.fetch_add(1, std::memory_order_relaxed);
  counters.duration_sum.fetch_add(exit_ns - entry_ns, std::memory_order_relaxed);
  counters.last_exit.store(exit_ns, std::memory_order_relaxed);
  // Only the latest caller's thread is kept, so a kind called from two threads shows whichever
  // thread called last.
  counters.thread.store(CurrentThreadId(), std::memory_order_relaxed);

  // Gap from the earlier kind's last exit to this entry. It is -1, and the sample is skipped, when
  // that kind never ran or its exit lies after this entry.
  auto since_exit_of = [&](FramePhase earlier) {
    int64_t exit = phases_[static_cast<int>(earlier)].last_exit.load(std::memory_order_relaxed);
    return exit != 0 && exit <= entry_ns ? entry_ns - exit : -1;
  };
  switch (phase) {
    case FramePhase::Wait:
      if (int64_t gap = since_exit_of(FramePhase::End); gap >= 0) end_to_wait_.Add(gap);
      // A wait entered after a begin and before its end counts as a wait in an open frame.
      if (frame_open_.load(std::memory_order_relaxed)) waits_while_open_.fetch_add(1, std::memory_order_relaxed);
      break;
    case FramePhase::Begin:
      if (int64_t gap = since_exit_of(FramePhase::Wait); gap >= 0) wait_to_begin_.Add(gap);
      // Begin opens the frame. If the frame was already open, because two begins came without an
      // end between them, the overlap is counted.
      if (frame_open_.exchange(true, std::memory_order_relaxed)) {
        begins_while_open_.fetch_add(1, std::memory_order_relaxed);
      }
      break;
    case FramePhase::End:
      if (int64_t gap = since_exit_of(FramePhase::Begin); gap >= 0) begin_to_end_.Add(gap);
      // End closes the frame whether or not a begin opened it.
      frame_open_.store(false, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

void FramePhaseStats::NoteAcquire(const void* swapchain, uint32_t width, uint32_t height, int64_t format) {
  std::lock_guard lock(acquires_mutex_);
  for (SwapchainAcquires& entry : acquires_) {
    // The key is swapchain, size and format together, so a swapchain seen with two formats or
    // sizes gets two entries.
    if (entry.swapchain == swapchain && entry.width == width && entry.height == height && entry.format == format) {
      ++entry.count;
      return;
    }
  }
  acquires_.push_back({swapchain, width, height, format, 1});
}

void FramePhaseStats::NoteWaitSleep(int64_t sleep_ns) {
  sleep_sum_.fetch_add(sleep_ns, std::memory_order_relaxed);
  sleeps_.fetch_add(1, std::memory_order_relaxed);
}

void FramePhaseStats::NoteEnqueue() { enqueues_.fetch_add(1, std::memory_order_relaxed); }

int64_t FramePhaseStats::LastEntry(FramePhase phase) const {
  return phases_[static_cast<int>(phase)].last_entry.load(std::memory_order_relaxed);
}

int64_t FramePhaseStats::LastExit(FramePhase phase) const {
  return phases_[static_cast<int>(phase)].last_exit.load(std::memory_order_relaxed);
}

bool FramePhaseStats::TakeWindowIfDue(int64_t now, uint32_t target_fps, int64_t predicted_period_ns,
                                      uint64_t (*blits)(), Lines* lines) {
  std::lock_guard lock(window_mutex_);
  // The first call only starts the window, so nothing is reported until a later call at least one
  // second after it.
  if (window_start_ == 0) {
    window_start_ = now;
    return false;
  }
  const int64_t span = now - window_start_;
  if (span < kWindowNs) return false;
  // The window restarts at now rather than at its start plus one second, so each window is as long
  // as the gap between reporting calls.
  window_start_ = now;
  const double seconds = static_cast<double>(span) / 1e9;
  // Counts are rounded to the nearest whole per second over the real span: 91 calls over 1.02 s
  // give 89.
  auto per_second = [&](uint64_t n) { return static_cast<uint64_t>(static_cast<double>(n) / seconds + 0.5); };

  std::array<uint64_t, kPhases> calls{};
  std::array<double, kPhases> duration_ms{};
  std::array<double, kPhases> period_ms{};
  std::array<uint64_t, kPhases> threads{};
  for (int i = 0; i < kPhases; ++i) {
    PhaseCounters& counters = phases_[i];
    calls[i] = counters.calls.exchange(0);
    int64_t durations = counters.duration_sum.exchange(0);
    duration_ms[i] = calls[i] == 0 ? 0.0 : Ms(durations) / static_cast<double>(calls[i]);
    int64_t periods = counters.period_sum.exchange(0);
    uint64_t period_count = counters.periods.exchange(0);
    period_ms[i] = period_count == 0 ? 0.0 : Ms(periods) / static_cast<double>(period_count);
    // The thread id is not reset, so a kind with no calls in this window still shows its last
    // caller.
    threads[i] = counters.thread.load();
  }
  const uint64_t sleeps = sleeps_.exchange(0);
  // Average sleep per paced wait; 0 when no sleep was noted in the window.
  const double sleep_ms = sleeps == 0 ? 0.0 : Ms(sleep_sum_.exchange(0)) / static_cast<double>(sleeps);
  const int wait = static_cast<int>(FramePhase::Wait), begin = static_cast<int>(FramePhase::Begin),
            end = static_cast<int>(FramePhase::End);
  const int acquire = static_cast<int>(FramePhase::Acquire), image_wait = static_cast<int>(FramePhase::ImageWait),
            release = static_cast<int>(FramePhase::Release);

  lines->fps = fmt::format(
      "[ServerBuild] kest-fps-diag: WaitFrame period={:.1f}ms sleep={:.1f}ms (target_fps={} pdp={:.1f}ms) Wait/s={} "
      "Begin/s={} End/s={} enqueue/s={} blit/s={}",
      period_ms[wait], sleep_ms, target_fps, Ms(predicted_period_ns), per_second(calls[wait]), per_second(calls[begin]),
      per_second(calls[end]), per_second(enqueues_.exchange(0)), per_second(blits()));
  // Each of these averages also resets its interval.
  const double wait_to_begin = wait_to_begin_.AverageMs(), begin_to_end = begin_to_end_.AverageMs(),
               end_to_wait = end_to_wait_.AverageMs();
  lines->phase = fmt::format(
      "[ServerBuild] kest-phase: wait->begin={:.2f}ms begin->end={:.2f}ms end->wait={:.2f}ms acquire={:.3f}ms "
      "release={:.3f}ms imagewait={:.3f}ms overlap wait_in_open_frame={} begin_in_open_frame={}",
      wait_to_begin, begin_to_end, end_to_wait, duration_ms[acquire], duration_ms[release], duration_ms[image_wait],
      waits_while_open_.exchange(0), begins_while_open_.exchange(0));
  std::string threads_text;
  for (int i = 0; i < kPhases; ++i) {
    threads_text += fmt::format("{}{} tid={} period={:.2f}ms n={}", i == 0 ? "" : " | ", kPhaseNames[i], threads[i],
                                period_ms[i], calls[i]);
  }
  lines->threads = "[ServerBuild] kest-phase-thr: " + threads_text;

  std::string by_swapchain;
  {
    std::lock_guard acquires_lock(acquires_mutex_);
    for (const SwapchainAcquires& entry : acquires_) {
      by_swapchain += fmt::format("{}{} {}x{} fmt={} ×{}", by_swapchain.empty() ? "" : ", ", entry.swapchain,
                                  entry.width, entry.height, entry.format, entry.count);
    }
    // Swapchains without acquires in the next window drop out of the list.
    acquires_.clear();
  }
  // With no acquires in the window the list reads none.
  lines->acquires = fmt::format("[ServerBuild] kest-phase-thr: acquire by swapchain: {}",
                                by_swapchain.empty() ? std::string("none") : by_swapchain);
  return true;
}

FramePhaseStats& ProcessFramePhaseStats() {
  // Function-local static, so there is one instance per process, built on first use.
  static FramePhaseStats stats;
  return stats;
}

ScopedFramePhase::ScopedFramePhase(FramePhase phase) : phase_(phase), entry_(SteadyNowNs()) {}

// The duration spans the whole scope, including any time the call blocked inside it.
ScopedFramePhase::~ScopedFramePhase() { ProcessFramePhaseStats().NoteCall(phase_, entry_, SteadyNowNs()); }

}  // namespace tavrel
