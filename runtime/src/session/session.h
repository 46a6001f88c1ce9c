// The runtime's single OpenXR session: the state machine, the stream, and
// the frame loop, swapchains and spaces it owns.
#pragma once

#include <openxr_compat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "config/config_refresher.h"
#include "entry/session_base.h"
#include "frame/frame_loop.h"
#include "frame/frame_loop_host.h"
#include "graphics/graphics_context.h"
#include "input/input_manager.h"
#include "session/input_frame_inputs.h"
#include "session/streaming_bridge.h"
#include "spaces/space.h"
#include "spaces/space_tracking.h"
#include "swapchain/swapchain.h"

namespace tavrel {

class Instance;

// Lock rule: objects_mutex_ guards the object lists, state_mutex_ each state change from decision to event, stream_mutex_ the bridge, start_mutex_ a whole start or stop; order: state_mutex_, start_mutex_, stream_mutex_, the frame loop's lock, the input parts' locks.
class Session : public SessionBase, public SpaceTracking, private FrameLoopHost {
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
  // Under state_mutex_.
  void TransitionState(XrSessionState state);
  void AdvanceSessionStateAfterFrameSubmission() override;
  bool IsFrameLoopRunningState() const;
  XrSessionState State() const;
  bool IsRunning() const;
  // Test seam: called with the state a submitted frame moves the session on
  // to, after that step is decided and before it is applied.
  void SetStateStepHookForTesting(std::function<void(XrSessionState)> hook);
  // Steady-clock nanoseconds since construction.
  XrTime GetCurrentTime() const;

  // The interaction profile current for a hand (0 left, 1 right): changed
  // only by xrSyncActions, XR_NULL_PATH before the first sync.
  XrPath CurrentInteractionProfile(int hand) const;
  // Stores a hand's profile; true when it differs from the one before.
  bool ReplaceCurrentInteractionProfile(int hand, XrPath profile);

  // Streaming.
  void StartStreamingIfNeeded(uint32_t width, uint32_t height) override;
  static uint32_t PerEyeWidth(uint32_t width, uint32_t height);
  void CheckStreamingConnection();
  bool IsStreamingStarted() const override;

  // Frame loop.
  FrameLoop& Frames() { return frame_loop_; }
  uint64_t StreamGateSkippedFrames() const { return frame_loop_.StreamGateSkippedFrames(); }
  const StreamGate& Gate() const { return frame_loop_.Gate(); }
  uint64_t DroppedNoPoseFrames() const { return frame_loop_.DroppedNoPoseFrames(); }

  // Swapchains.
  XrResult CreateSwapchain(const XrSwapchainCreateInfo* info, XrSwapchain* swapchain);
  XrResult DestroySwapchain(Swapchain* swapchain);
  bool OwnsSwapchain(const Swapchain* swapchain) const override;

  // Spaces.
  XrResult CreateReferenceSpace(const XrReferenceSpaceCreateInfo* info, XrSpace* space);
  // Takes an action space built by the action system.
  XrSpace AddSpace(std::unique_ptr<Space> space);
  XrResult DestroySpace(Space* space);
  bool OwnsSpace(const Space* space) const override;
  // What its spaces read.
  XrPosef HeadPose() const override { return input_->GetHeadPose(); }
  // Also the frame loop's, for the display time xrLocateViews asks about.
  int64_t SteadyNsOf(XrTime time) const override {
    return time > INT64_MAX - time_origin_ ? INT64_MAX : time + time_origin_;
  }
  float LocalEyeHeight() const override { return input_->LocalEyeHeight(); }
  void RefreshStreamingControllers() override { input_->RefreshStreamingControllers(); }

 private:
  // What the frame loop asks of its session.
  StreamRates ReadStreamRates() const override;
  uint64_t MailboxDroppedFrames() const override;
  void UseConnectedStream(const std::function<void(FrameSink&)>& send) override;
  std::optional<XrExtent2Di> FirstSwapchainExtent() const override;
  size_t SwapchainCount() const override;
  XrResult CheckViewConfigurationType(XrViewConfigurationType type) const override;
  bool IsExtensionEnabled(const char* name) const override;

  // True when a started stream was stopped.
  bool StopStreaming();
  // Under stream_mutex_.
  void CheckStreamingConnectionLocked();

  Instance* instance_;
  GraphicsContext context_;
  std::unique_ptr<InputManager> input_;
  std::unique_ptr<ConfigRefresher> config_refresher_;
  const int64_t time_origin_;

  // Written by xrSyncActions, read by any application thread.
  std::atomic<XrPath> current_profiles_[2] = {XR_NULL_PATH, XR_NULL_PATH};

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
  // When a failed start was last logged, and when the next start may be
  // tried; guarded by start_mutex_. A start that cannot bind is tried once a
  // second, not on every frame.
  static constexpr std::chrono::seconds kStartFailureLogInterval{10};
  static constexpr std::chrono::seconds kStartRetryInterval{1};
  std::chrono::steady_clock::time_point last_start_failure_log_{};
  std::chrono::steady_clock::time_point next_start_attempt_{};

  // Held while a state change is decided and applied, so that a frame's
  // step up and an exit request's walk down never interleave.
  std::mutex state_mutex_;
  std::function<void(XrSessionState)> state_step_hook_;

  InputFrameInputs frame_inputs_;
  // Built last, as it uses the members above.
  FrameLoop frame_loop_;
};

}  // namespace tavrel
