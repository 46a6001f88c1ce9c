// The runtime's single OpenXR session: the state machine, the frame loop
// (wait, begin, locate, end), and the swapchains and spaces it owns.
#pragma once

#include <openxr_compat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "config/config_refresher.h"
#include "entry/session_base.h"
#include "frame/encoder_pace.h"
#include "frame/frame_association.h"
#include "frame/located_view_record.h"
#include "frame/stream_gate.h"
#include "frame/view_record_history.h"
#include "graphics/graphics_context.h"
#include "input/input_manager.h"
#include "session/streaming_bridge.h"
#include "spaces/space.h"
#include "swapchain/swapchain.h"

namespace tavrel {

class Instance;

class Session : public SessionBase {
 public:
  Session(Instance* instance, GraphicsContext context);
  ~Session() override;

  XrSession XrHandle() const;
  Instance* OwningInstance() const override { return instance_; }
  const GraphicsContext& Graphics() const { return context_; }
  InputManager& Input() { return *input_; }
  const InputManager& Input() const { return *input_; }

  // Lifecycle.
  XrResult BeginSession(const XrSessionBeginInfo* info);
  XrResult EndSession();
  XrResult RequestExitSession();
  void Shutdown() override;
  void TransitionState(XrSessionState state);
  void AdvanceSessionStateAfterFrameSubmission();
  bool IsFrameLoopRunningState() const;
  XrSessionState State() const;
  bool IsRunning() const;
  // Steady-clock nanoseconds since construction.
  XrTime GetCurrentTime() const;

  // The interaction profile current for a hand (0 left, 1 right): changed
  // only by xrSyncActions, XR_NULL_PATH before the first sync.
  XrPath CurrentInteractionProfile(int hand) const;
  // Stores a hand's profile; true when it differs from the one before.
  bool ReplaceCurrentInteractionProfile(int hand, XrPath profile);

  // Streaming.
  void StartStreamingIfNeeded(uint32_t width, uint32_t height);
  static uint32_t PerEyeWidth(uint32_t width, uint32_t height);
  void CheckStreamingConnection();
  bool IsStreamingStarted() const;

  // Frame loop.
  XrResult WaitFrame(const XrFrameWaitInfo* info, XrFrameState* state);
  XrResult BeginFrame(const XrFrameBeginInfo* info);
  XrResult EndFrame(const XrFrameEndInfo* info);
  XrResult LocateViews(const XrViewLocateInfo* info, XrViewState* view_state, uint32_t capacity, uint32_t* count,
                       XrView* views);
  uint64_t StreamGateSkippedFrames() const { return gate_.SkippedFrames(); }
  const StreamGate& Gate() const { return gate_; }
  uint64_t DroppedNoPoseFrames() const { return dropped_no_pose_; }

  // Swapchains.
  XrResult CreateSwapchain(const XrSwapchainCreateInfo* info, XrSwapchain* swapchain);
  XrResult DestroySwapchain(Swapchain* swapchain);
  bool OwnsSwapchain(const Swapchain* swapchain) const;

  // Spaces.
  XrResult CreateReferenceSpace(const XrReferenceSpaceCreateInfo* info, XrSpace* space);
  // Takes an action space built by the action system.
  XrSpace AddSpace(std::unique_ptr<Space> space);
  XrResult DestroySpace(Space* space);
  bool OwnsSpace(const Space* space) const;

 private:
  struct SubmittedViews;
  XrResult ValidateQuadLayer(const XrCompositionLayerQuad* quad);
  XrResult ValidateProjectionLayer(const XrCompositionLayerProjection* layer, FrameSource* source);
  XrResult ValidateSwapchainSubImage(const XrSwapchainSubImage& sub_image, Swapchain** swapchain);
  void TakeDepthSource(const XrCompositionLayerDepthInfoKHR* depth, FrameSource* source);
  void NoteSubmittedFov(const XrFovf& left, const XrFovf& right);
  // Under stream_mutex_, with a started and connected bridge.
  void RunStreamGateAndSend(const XrFrameEndInfo* info, FrameSource&& source,
                            const std::optional<SubmittedLayerPose>& layer);
  bool GateMatch(const std::optional<SubmittedLayerPose>& layer) const;
  void ResetFrameCountersLocked();
  void SetExitRequested(bool requested);
  void StopStreaming();
  // Under stream_mutex_.
  void CheckStreamingConnectionLocked();
  // What xrWaitFrame paces by, read under one lock: the stream's frame rate
  // (90 without a started stream) and the encoder's time per frame (0
  // without a started stream or when unknown).
  struct StreamRates {
    uint32_t target_hz = 90;
    int64_t encoder_period_ns = 0;
  };
  StreamRates ReadStreamRates() const;
  // Size of the first swapchain created, if any is alive.
  std::optional<XrExtent2Di> FirstSwapchainExtent() const;
  size_t SwapchainCount() const;
  // The paced period raised to what the encoder sustains while it falls
  // behind; publishes the multiple in force.
  int64_t PaceForEncoder(int64_t period, int64_t now, int64_t encoder_period, int64_t base_period);

  Instance* instance_;
  GraphicsContext context_;
  std::unique_ptr<InputManager> input_;
  std::unique_ptr<ConfigRefresher> config_refresher_;
  const int64_t time_origin_;

  // Guarded by frame_mutex_, as is everything down to history_ and
  // association_. Lock order: start_mutex_, stream_mutex_, frame_mutex_,
  // then the input manager's lock.
  mutable std::mutex frame_mutex_;
  XrSessionState state_ = XR_SESSION_STATE_UNKNOWN;
  bool running_ = false;
  bool exit_requested_ = false;
  bool frame_begun_ = false;
  int32_t waits_pending_ = 0;
  uint64_t frame_counter_ = 1;
  uint64_t current_frame_id_ = 0;
  int64_t last_wake_time_;       // pacing reference, steady ns
  int64_t last_wait_return_ = 0;
  int64_t frame_begin_time_ = 0;
  XrTime last_predicted_display_time_ = 0;
  LocatedViewRecord current_record_;
  LocatedViewRecord begin_record_;
  uint32_t locate_count_ = 0;
  ViewRecordHistory history_;
  FrameAssociation association_;

  // Written by xrSyncActions, read by any application thread.
  std::atomic<XrPath> current_profiles_[2] = {XR_NULL_PATH, XR_NULL_PATH};
  // xrWaitFrame only (one thread at a time).
  EncoderPace encoder_pace_;
  // The period xrWaitFrame paces to for a slow encoder, 0 while it keeps up;
  // read by xrEndFrame's diagnostics on the render thread.
  std::atomic<int64_t> encoder_paced_period_{0};

  // The object lists are changed and walked from any application thread.
  mutable std::mutex objects_mutex_;
  std::vector<std::unique_ptr<Swapchain>> swapchains_;
  std::vector<std::unique_ptr<Space>> spaces_;

  // Held for a whole start or stop of the stream, so that a slow or failing
  // start never holds up the frame calls that only look at the bridge.
  std::mutex start_mutex_;
  // Guards the bridge pointer and is held for every call on the bridge: a
  // bridge taken out under it is used by no other thread.
  mutable std::mutex stream_mutex_;
  std::unique_ptr<StreamingBridge> streaming_;
  bool streaming_started_ = false;
  bool no_bridge_logged_ = false;
  // When a failed start was last logged; guarded by start_mutex_.
  static constexpr std::chrono::seconds kStartFailureLogInterval{10};
  std::chrono::steady_clock::time_point last_start_failure_log_{};

  StreamGate gate_;
  bool submitted_fov_valid_ = false;
  XrFovf last_submitted_fov_[2]{};
  uint64_t dropped_no_pose_ = 0;
  int64_t last_drop_log_ = 0;
};

}  // namespace tavrel
