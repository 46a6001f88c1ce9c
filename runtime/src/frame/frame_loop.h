// The session's frame loop: pacing in xrWaitFrame, xrBeginFrame,
// xrLocateViews and its view history, and xrEndFrame's layer checks, stream
// gate, frame association and hand-off to the stream.
//
// The session's run state lives here too, because every frame call is
// gated on it under the same lock as the frame's own records.
#pragma once

#include <openxr_compat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "frame/display_time_estimate.h"
#include "frame/encoder_pace.h"
#include "frame/frame_association.h"
#include "frame/frame_inputs.h"
#include "frame/frame_loop_host.h"
#include "frame/frame_sink.h"
#include "frame/located_view_record.h"
#include "frame/stream_gate.h"
#include "frame/view_record_history.h"
#include "input/pose_timing.h"

namespace tavrel {

// Lock rule: mutex_ guards run state and frame records; gate and drop counters only under the host's stream lock; order: stream lock, mutex_, then the input parts' locks.
class FrameLoop {
 public:
  // time_origin is the session's steady-clock zero of XrTime.
  FrameLoop(FrameLoopHost& host, FrameInputs& inputs, int64_t time_origin);

  // Run state.
  XrSessionState State() const;
  void SetState(XrSessionState state);
  bool IsRunning() const;
  // Running and not yet STOPPING.
  bool IsRunningBeforeStopping() const;
  // xrBeginSession: no exit requested, no frame pending, running.
  void Start();
  void StopRunning();
  void ResetFrameCounters();
  void SetExitRequested(bool requested);
  // Not running, IDLE, exit requested, no frame pending.
  void Shutdown();
  // The state a submitted frame moves a running session on to, if any.
  std::optional<XrSessionState> StateAfterFrameSubmission() const;

  // The frame calls.
  XrResult WaitFrame(const XrFrameWaitInfo* info, XrFrameState* state);
  XrResult BeginFrame(const XrFrameBeginInfo* info);
  XrResult EndFrame(const XrFrameEndInfo* info);
  XrResult LocateViews(const XrViewLocateInfo* info, XrViewState* view_state, uint32_t capacity, uint32_t* count,
                       XrView* views);

  uint64_t StreamGateSkippedFrames() const { return gate_.SkippedFrames(); }
  const StreamGate& Gate() const { return gate_; }
  uint64_t DroppedNoPoseFrames() const { return dropped_no_pose_; }

 private:
  XrResult ValidateQuadLayer(const XrCompositionLayerQuad* quad);
  XrResult ValidateCylinderLayer(const XrCompositionLayerCylinderKHR* cylinder);
  // Takes the layer's pictures (and depth) into source; without a source it
  // only checks the layer.
  XrResult ValidateProjectionLayer(const XrCompositionLayerProjection* layer, FrameSource* source);
  XrResult ValidateSwapchainSubImage(const XrSwapchainSubImage& sub_image, Swapchain** swapchain);
  void TakeDepthSource(const XrCompositionLayerDepthInfoKHR* depth, FrameSource* source);
  bool AddLayerSources(const XrFrameEndInfo* info, uint32_t first_projection, FrameSource* source);
  void NoteSubmittedFov(const XrFovf& left, const XrFovf& right);
  // Inside the host's stream hand-over, with a connected stream.
  void RunStreamGateAndSend(const XrFrameEndInfo* info, FrameSource&& source,
                            const std::optional<SubmittedLayerPose>& layer, FrameSink& sink);
  bool GateMatch(const std::optional<SubmittedLayerPose>& layer) const;
  void ResetFrameCountersLocked();
  // The paced period raised to what the encoder sustains while it falls
  // behind; publishes the multiple in force.
  int64_t PaceForEncoder(int64_t period, int64_t now, int64_t encoder_period, int64_t base_period);

  FrameLoopHost& host_;
  FrameInputs& inputs_;
  const int64_t time_origin_;
  const PoseTiming pose_timing_;

  // Guarded by mutex_, as is everything down to history_ and association_.
  mutable std::mutex mutex_;
  XrSessionState state_ = XR_SESSION_STATE_UNKNOWN;
  bool running_ = false;
  bool exit_requested_ = false;
  bool frame_begun_ = false;
  int32_t waits_pending_ = 0;
  uint64_t frame_counter_ = 1;
  uint64_t current_frame_id_ = 0;
  int64_t last_wake_time_;  // pacing reference, steady ns
  int64_t last_wait_return_ = 0;
  int64_t frame_begin_time_ = 0;
  XrTime last_predicted_display_time_ = 0;
  LocatedViewRecord current_record_;
  LocatedViewRecord begin_record_;
  uint32_t locate_count_ = 0;
  ViewRecordHistory history_;
  FrameAssociation association_;
  DisplayTimeEstimate display_estimate_;

  // xrWaitFrame only (one thread at a time).
  EncoderPace encoder_pace_;
  // The period xrWaitFrame paces to for a slow encoder, 0 while it keeps up;
  // read by xrEndFrame's diagnostics on the render thread.
  std::atomic<int64_t> encoder_paced_period_{0};

  // Inside the host's stream hand-over only.
  StreamGate gate_;
  uint64_t dropped_no_pose_ = 0;
  int64_t last_drop_log_ = 0;
  // xrEndFrame only (the render thread).
  bool submitted_fov_valid_ = false;
  XrFovf last_submitted_fov_[2]{};
};

}  // namespace tavrel
