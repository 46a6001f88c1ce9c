// The frame loop's run state, xrWaitFrame and xrBeginFrame.
#include "frame/frame_loop.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <thread>

#include "config/frame_diag_writer.h"
#include "config/config.h"
#include "config/diag_log.h"
#include "frame/end_frame_diagnostics.h"
#include "frame/frame_pacer.h"
#include "frame/frame_phase_stats.h"
#include "frame/in_flight_gate.h"
#include "frame/pacing_settings.h"
#include "frame/stream_pace_counters.h"
#include "instance/instance.h"
#include "swapchain/swapchain.h"

namespace tavrel {
namespace {

// Bounds each in-flight wait; after it xrWaitFrame carries on without a slot.
constexpr std::chrono::milliseconds kInFlightTimeout{100};

// Returns the clock after waking, since the sleep can overrun the request.
int64_t SleepThenNow(int64_t ns) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
  return SteadyNowNs();
}

// Counters are process-wide statics shared by every session. The depth line is posted every 271st
// call and the warning every 90th timeout. NoteFrameWaited runs even after a timeout, so the
// waited count always advances.
void WaitInFlightGate(int64_t limit) {
  static std::atomic<bool> announced{false};
  static std::atomic<uint64_t> gated_calls{0};
  static std::atomic<uint64_t> timeouts{0};
  if (!announced.exchange(true)) {
    PostDiagFileLine("kest-D9-framesync",
                     fmt::format("WaitFrame gated at max {} frame(s) in flight (was unbounded — D7-fifo measured 5)", limit));
  }
  InFlightGate& gate = ProcessInFlightGate();
  bool opened = gate.WaitForSlot(limit, kInFlightTimeout);
  uint64_t calls = gated_calls.fetch_add(1) + 1;
  if (calls % 271 == 0) {
    uint64_t waited = gate.FramesWaited(), ended = gate.FramesEnded();
    PostDiagFileLine("kest-D9-framesync",
                     fmt::format("depth={} cap={} waited={} ended={}{}", static_cast<int64_t>(waited - ended), limit,
                              waited, ended, opened ? "" : "  <<< TIMED OUT: gate never opened"));
  }
  if (!opened) {
    uint64_t count = timeouts.fetch_add(1) + 1;
    if (count % 90 == 0) {
      PostLogLine(DiagLevel::Warn,
                  fmt::format("[ServerBuild] kest-D9-framesync: in-flight wait TIMEOUT (count={}, waited={} ended={})",
                              count, gate.FramesWaited(), gate.FramesEnded()));
    }
  }
  gate.NoteFrameWaited();
}

// Once a second: the frame rate, the phases of the frame calls and the
// threads they ran on.
void WriteFrameWindowDiagnostics(int64_t now, uint32_t target_hz, int64_t period) {
  FramePhaseStats::Lines lines;
  // Nothing is posted unless the one-second window is due.
  if (!ProcessFramePhaseStats().TakeWindowIfDue(now, target_hz, period, &KestExchangeBlitCommitCount, &lines)) return;
  PostLogLine(DiagLevel::Info, std::move(lines.fps));
  PostLogLine(DiagLevel::Info, std::move(lines.phase));
  PostLogLine(DiagLevel::Info, std::move(lines.threads));
  PostLogLine(DiagLevel::Info, std::move(lines.acquires));
}

}  // namespace

// last_wake_time_ starts at the session origin, so the first xrWaitFrame measures elapsed time and
// the first Update's dt from it.
FrameLoop::FrameLoop(FrameLoopHost& host, FrameInputs& inputs, int64_t time_origin)
    : host_(host),
      inputs_(inputs),
      time_origin_(time_origin),
      pose_timing_(ReadPoseTiming()),
      last_wake_time_(time_origin),
      display_estimate_(pose_timing_.client_latency_ns),
      encoder_pace_(ProcessPacingSettings().encoder_pace) {}

XrSessionState FrameLoop::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void FrameLoop::SetState(XrSessionState state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

bool FrameLoop::IsRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool FrameLoop::IsRunningBeforeStopping() const {
  std::lock_guard lock(mutex_);
  return running_ && state_ != XR_SESSION_STATE_STOPPING;
}

// Caller holds mutex_. frame_counter_ and the records are left alone, so frame ids keep rising
// across sessions.
void FrameLoop::ResetFrameCountersLocked() {
  frame_begun_ = false;
  waits_pending_ = 0;
}

void FrameLoop::Start() {
  std::lock_guard lock(mutex_);
  exit_requested_ = false;
  ResetFrameCountersLocked();
  running_ = true;
}

void FrameLoop::StopRunning() {
  std::lock_guard lock(mutex_);
  running_ = false;
}

void FrameLoop::ResetFrameCounters() {
  std::lock_guard lock(mutex_);
  ResetFrameCountersLocked();
}

void FrameLoop::SetExitRequested(bool requested) {
  std::lock_guard lock(mutex_);
  exit_requested_ = requested;
}

void FrameLoop::Shutdown() {
  std::lock_guard lock(mutex_);
  running_ = false;
  state_ = XR_SESSION_STATE_IDLE;
  exit_requested_ = true;
  ResetFrameCountersLocked();
}

// A submitted frame moves the session one step up: READY to SYNCHRONIZED, SYNCHRONIZED to VISIBLE,
// VISIBLE to FOCUSED; FOCUSED and other states stay.
std::optional<XrSessionState> FrameLoop::StateAfterFrameSubmission() const {
  std::lock_guard lock(mutex_);
  // After an exit request the session only goes down.
  if (!running_ || exit_requested_) return std::nullopt;
  switch (state_) {
    case XR_SESSION_STATE_READY:
      return XR_SESSION_STATE_SYNCHRONIZED;
    case XR_SESSION_STATE_SYNCHRONIZED:
      return XR_SESSION_STATE_VISIBLE;
    case XR_SESSION_STATE_VISIBLE:
      return XR_SESSION_STATE_FOCUSED;
    default:
      return std::nullopt;
  }
}

// Works in whole panel periods. At a panel period of 11'111'111 ns with multiple 2, the paced
// period becomes 22'222'222 ns, and the published multiple rounds to the nearest panel period:
// (22'222'222 + 5'555'555) / 11'111'111 = 2.
int64_t FrameLoop::PaceForEncoder(int64_t period, int64_t now, int64_t encoder_period, int64_t base_period) {
  const int64_t panel = ProcessFramePacer().Settings().PanelPeriodNs();
  const int64_t multiple = encoder_pace_.Update(now, encoder_period, base_period, panel);
  // Published before the max, so diagnostics see the encoder's pace even when the pacer's own
  // period is longer.
  encoder_paced_period_.store(multiple * panel, std::memory_order_relaxed);
  period = std::max(period, multiple * panel);
  ProcessStreamPaceCounters().pace_multiple.store((period + panel / 2) / panel, std::memory_order_relaxed);
  return period;
}

XrResult FrameLoop::WaitFrame(const XrFrameWaitInfo* info, XrFrameState* frame_state) {
  if (frame_state == nullptr || frame_state->type != XR_TYPE_FRAME_STATE) return XR_ERROR_VALIDATION_FAILURE;
  if (info != nullptr && info->type != XR_TYPE_FRAME_WAIT_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // The frame loop runs until xrEndSession, STOPPING included.
  if (!IsRunning()) return XR_ERROR_SESSION_NOT_RUNNING;

  const auto [target_hz, encoder_period] = host_.ReadStreamRates();
  // 72 Hz gives 13'888'888 ns.
  const int64_t base_period = 1'000'000'000LL / target_hz;

  FramePacer& pacer = ProcessFramePacer();
  int64_t now = SteadyNowNs();
  const int64_t period = PaceForEncoder(pacer.PacedPeriod(now, base_period, target_hz), now, encoder_period,
                                        base_period);

  int64_t reference;
  {
    // Read under the lock, which is released before the sleep so other calls are not held up.
    std::lock_guard lock(mutex_);
    reference = last_wake_time_;
  }
  int64_t elapsed = now - reference;
  // Sleeps only what remains of the period since the last wake: 5 ms into a 13.9 ms period it
  // sleeps about 8.9 ms. A late call does not sleep but still records a zero sleep.
  if (elapsed < period) {
    const int64_t before_sleep = now;
    now = pacer.PacedSleep(now, period - elapsed, &SleepThenNow);
    ProcessFramePhaseStats().NoteWaitSleep(now - before_sleep);
  } else {
    ProcessFramePhaseStats().NoteWaitSleep(0);
  }
  pacer.NoteWake(now);

  // The gate is waited after the pacing sleep, and now is re-read so the wake time includes the
  // gate wait.
  if (int64_t limit = pacer.Settings().max_inflight; limit > 0) {
    WaitInFlightGate(limit);
    now = SteadyNowNs();
  }

  int64_t previous;
  {
    std::lock_guard lock(mutex_);
    // previous is re-read here, so dt spans wake to wake, gate waits included.
    previous = last_wake_time_;
    last_wake_time_ = now;
  }
  inputs_.Update(static_cast<float>(static_cast<double>(now - previous) / 1e9));

  WriteFrameWindowDiagnostics(now, target_hz, period);

  // With the measured horizon the frame is said to be shown when the stream
  // and the headset will have shown it; the user's fixed horizon keeps now.
  XrTime predicted = now - time_origin_;
  // Held to the end, so the predicted time, frame state and counters update together.
  std::lock_guard lock(mutex_);
  if (!pose_timing_.fixed_horizon) {
    // The stream's counters are read only when the estimate takes a reading.
    std::optional<TavStreamStats> counters;
    if (display_estimate_.WantsCounters(now)) {
      counters.emplace();
      // A failed read passes nullptr, as if no counters were wanted.
      if (!tav_stream_stats(&*counters)) counters.reset();
    }
    const int64_t estimate = display_estimate_.Update(now, counters ? &counters->submit_to_sent : nullptr);
    ProcessDisplayEstimateMs().store(static_cast<double>(estimate) / 1e6, std::memory_order_relaxed);
    predicted += estimate;
  } else {
    ProcessDisplayEstimateMs().store(0.0, std::memory_order_relaxed);
  }
  // Strictly increasing, whatever the estimate does.
  if (predicted <= last_predicted_display_time_) predicted = last_predicted_display_time_ + 1;
  frame_state->predictedDisplayTime = predicted;
  frame_state->predictedDisplayPeriod = period;
  // After an exit request the session is below VISIBLE: nothing is shown.
  frame_state->shouldRender = (running_ && !exit_requested_) ? XR_TRUE : XR_FALSE;
  last_predicted_display_time_ = predicted;
  // running_ can have dropped during the sleep; the frame state is still filled in before the
  // error.
  if (!running_) return XR_ERROR_SESSION_NOT_RUNNING;
  // Counts waits not yet begun; each BeginFrame consumes one.
  ++waits_pending_;
  last_wait_return_ = now;
  return XR_SUCCESS;
}

XrResult FrameLoop::BeginFrame(const XrFrameBeginInfo* info) {
  if (info != nullptr && info->type != XR_TYPE_FRAME_BEGIN_INFO) return XR_ERROR_VALIDATION_FAILURE;
  std::lock_guard lock(mutex_);
  if (!running_) return XR_ERROR_SESSION_NOT_RUNNING;
  // Every begin needs a wait it has not consumed yet.
  if (waits_pending_ == 0) return XR_ERROR_CALL_ORDER_INVALID;
  --waits_pending_;
  ProcessEndFrameDiagnostics().NoteBegin();
  // A begin over a frame never ended still consumes its wait and is counted, but keeps the earlier
  // frame's records.
  if (frame_begun_) return XR_FRAME_DISCARDED;
  frame_begun_ = true;
  frame_begin_time_ = last_wait_return_;
  // frame_counter_ starts at 1, so ids start at 1.
  current_frame_id_ = frame_counter_++;
  LocatedViewRecord fresh;
  fresh.frame_id = current_frame_id_;
  // The latest wait's prediction, even when several waits are pending.
  fresh.display_time = last_predicted_display_time_;
  // Without a valid earlier record the fresh one stays default, carrying only its frame id and
  // display time.
  if (current_record_.valid) {
    // A frame never located streams with the last pose located.
    fresh.tracking_sequence = current_record_.tracking_sequence;
    fresh.tracking_timestamp = current_record_.tracking_timestamp;
    fresh.locate_time = current_record_.locate_time;
    fresh.position = current_record_.position;
    fresh.orientation = current_record_.orientation;
    fresh.left_tangents = current_record_.left_tangents;
    fresh.right_tangents = current_record_.right_tangents;
    fresh.jitter_x = current_record_.jitter_x;
    fresh.jitter_y = current_record_.jitter_y;
    fresh.valid = current_record_.valid;
  }
  current_record_ = fresh;
  // Both start identical; begin_record_ is the snapshot Associate compares with the current record
  // and can stream instead.
  begin_record_ = fresh;
  locate_count_ = 0;
  return XR_SUCCESS;
}

}  // namespace tavrel
