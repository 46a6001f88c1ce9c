// The runtime's single OpenXR session: the state machine, the frame loop
// (wait, begin, locate, end), and the swapchains and spaces it owns.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "entry/session_base.h"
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

  // Streaming.
  void StartStreamingIfNeeded(uint32_t width, uint32_t height);
  static uint32_t PerEyeWidth(uint32_t width, uint32_t height);
  void CheckStreamingConnection();
  bool IsStreamingStarted() const { return streaming_started_; }
  StreamingBridge* Streaming() const { return streaming_.get(); }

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
  void RunStreamGateAndSend(const XrFrameEndInfo* info, FrameSource&& source,
                            const std::optional<SubmittedLayerPose>& layer);
  bool GateMatch(const std::optional<SubmittedLayerPose>& layer) const;
  void ResetFrameCountersLocked();
  void StopStreaming();

  Instance* instance_;
  GraphicsContext context_;
  std::unique_ptr<InputManager> input_;
  const int64_t time_origin_;

  XrSessionState state_ = XR_SESSION_STATE_UNKNOWN;
  bool running_ = false;
  bool exit_requested_ = false;

  // Guarded by frame_mutex_.
  mutable std::mutex frame_mutex_;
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

  bool profile_active_[2] = {false, false};

  std::vector<std::unique_ptr<Swapchain>> swapchains_;
  std::vector<std::unique_ptr<Space>> spaces_;

  std::unique_ptr<StreamingBridge> streaming_;
  bool streaming_started_ = false;
  bool no_bridge_logged_ = false;

  StreamGate gate_;
  bool submitted_fov_valid_ = false;
  XrFovf last_submitted_fov_[2]{};
  uint64_t dropped_no_pose_ = 0;
  int64_t last_drop_log_ = 0;
};

}  // namespace tavrel
