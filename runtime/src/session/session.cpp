/*
 * Session ties a graphics context, an input manager, a config refresher and a frame loop together,
 * and reports each state change to its instance as a queued event. State changes happen under
 * state_mutex_. The streaming bridge starts lazily once the session is running and a swapchain
 * size is known, either at begin or when a swapchain is created. Starting and stopping go through
 * start_mutex_ and then stream_mutex_. Swapchains and spaces are owned in lists guarded by
 * objects_mutex_ and are looked up by pointer. Destruction shuts the frame loop down, stops
 * streaming, frees the owned objects and removes this session's pending events.
 */
#include "session/session.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "audio/audio_capture.h"
#include "config/config.h"
#include "config/diag_log.h"
#include "config/runtime_status.h"
#include "spaces/pose_math.h"
#include <atomic>
#include "entry/runtime.h"
#include "config/env_reading.h"
#include "quorvane/tunables.h"
#include "instance/instance.h"
#include "tav/tav_server.h"

namespace tavrel {
namespace {

struct AudioSwitches {
  bool audio;
  bool in_process;
};

// Read once per process. With KEST_AUDIO unset, audio is on, and "0" turns it off. The in-process
// path is on only when KEST_AUDIO_INPROC is a non-zero integer.
AudioSwitches ProcessAudioSwitches() {
  static const AudioSwitches switches = [] {
    std::optional<int64_t> audio = EnvInteger("KEST_AUDIO");
    std::optional<int64_t> in_process = EnvInteger("KEST_AUDIO_INPROC");
    // A value that is not an integer falls back to the default: audio on.
    return AudioSwitches{!audio || *audio != 0, in_process && *in_process != 0};
  }();
  return switches;
}

// Audio on with in-process on starts capture and forwards each block to tav_audio_push. Audio on
// alone only logs that the tap is idle. Audio off only logs that it is disabled.
void RunAudioHook() {
  AudioSwitches switches = ProcessAudioSwitches();
  if (switches.audio && switches.in_process) {
    // Already running after an earlier begin: the start returns at once.
    KestAudioCaptureStart([](const int16_t* samples, uint32_t frames, uint32_t sample_rate, uint16_t channels) {
      tav_audio_push(samples, frames, sample_rate, channels);
    });
  } else if (switches.audio) {
    kest::DiagLog("kest-D91f-audio",
                  "in-process tap idle — the dashboard owns audio capture (KEST_AUDIO_INPROC=1 restores the old path "
                  "for dashboard-less runs)");
  } else {
    kest::DiagLog("kest-D91-audio", "disabled (KEST_AUDIO=0)");
  }
}

}  // namespace

// frame_inputs_ and frame_loop_ are built from *input_ and time_origin_, so those two members must
// be declared before them in the class.
Session::Session(Instance* instance, GraphicsContext context)
    : instance_(instance),
      context_(std::move(context)),
      input_(std::make_unique<InputManager>(InputManager::ProcessSettings())),
      config_refresher_(std::make_unique<ConfigRefresher>(Config::Get())),
      time_origin_(SteadyNowNs()),
      frame_inputs_(*input_),
      frame_loop_(*this, frame_inputs_, time_origin_) {
  RegisterHandle();
  // The destructor clears this pointer only while it still points at this session.
  instance_->session = this;
  {
    // Both events are queued in order, so the application polls IDLE and then READY.
    std::lock_guard lock(state_mutex_);
    TransitionState(XR_SESSION_STATE_IDLE);
    TransitionState(XR_SESSION_STATE_READY);
  }
  spdlog::info(context_.api == GraphicsApi::Vulkan ? "Tavrel: Vulkan session created" : "Tavrel: Metal session created");
}

Session::~Session() {
  Shutdown();
  // Pending events naming this handle are removed before it is unregistered, so none can be polled
  // for a dead session.
  instance_->RemoveEventsForSession(XrHandle());
  if (instance_->session == this) instance_->session = nullptr;
  UnregisterHandle();
  spdlog::info("Tavrel: Session destroyed");
}

XrSession Session::XrHandle() const { return Runtime::ToXrHandle<XrSession>(Handle()); }

// Nanoseconds since the session was constructed, so XrTime starts near zero.
XrTime Session::GetCurrentTime() const { return SteadyNowNs() - time_origin_; }

XrSessionState Session::State() const { return frame_loop_.State(); }

bool Session::IsRunning() const { return frame_loop_.IsRunning(); }

bool Session::IsFrameLoopRunningState() const { return frame_loop_.IsRunningBeforeStopping(); }

XrPath Session::CurrentInteractionProfile(int hand) const { return current_profiles_[hand].load(); }

bool Session::ReplaceCurrentInteractionProfile(int hand, XrPath profile) {
  // Returns true only if the stored profile changed; storing the same path again returns false.
  return current_profiles_[hand].exchange(profile) != profile;
}

// Every caller in this file holds state_mutex_, which keeps the frame loop's state and the queued
// event order together. The event is built inside a zero-filled XrEventDataBuffer.
void Session::TransitionState(XrSessionState state) {
  frame_loop_.SetState(state);
  XrEventDataBuffer buffer{};
  auto* event = reinterpret_cast<XrEventDataSessionStateChanged*>(&buffer);
  event->type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
  event->session = XrHandle();
  event->state = state;
  event->time = GetCurrentTime();
  instance_->PushEvent(buffer);
  spdlog::info("Tavrel: Session state -> {}", static_cast<int>(state));
}

// The checks run in this order: already running, not READY, bad view configuration. The frame loop
// is started before streaming, because StartStreamingIfNeeded returns early when the session is
// not running.
XrResult Session::BeginSession(const XrSessionBeginInfo* info) {
  if (info == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  std::lock_guard lock(state_mutex_);
  if (IsRunning()) return XR_ERROR_SESSION_RUNNING;
  if (State() != XR_SESSION_STATE_READY) return XR_ERROR_SESSION_NOT_READY;
  if (XrResult r = instance_->CheckViewConfigurationType(info->primaryViewConfigurationType); XR_FAILED(r)) return r;
  RunAudioHook();
  frame_loop_.Start();
  // With no swapchain yet, streaming is started later from CreateSwapchain instead.
  if (std::optional<XrExtent2Di> first = FirstSwapchainExtent(); first && !IsStreamingStarted()) {
    const auto width = static_cast<uint32_t>(first->width), height = static_cast<uint32_t>(first->height);
    StartStreamingIfNeeded(PerEyeWidth(width, height), height);
  }
  spdlog::info("Tavrel: Session begun");
  return XR_SUCCESS;
}

uint32_t Session::PerEyeWidth(uint32_t width, uint32_t height) {
  // A width of at least 1.5 times the height is taken as both eyes side by side. For example,
  // 3840x1920 gives 1920, while 1920x1920 stays 1920. A height of 0 returns the width unchanged.
  if (height != 0 && width >= (3 * height) / 2) return width / 2;
  return width;
}

bool Session::IsStreamingStarted() const {
  std::lock_guard lock(stream_mutex_);
  return streaming_started_;
}

FrameLoopHost::StreamRates Session::ReadStreamRates() const {
  std::lock_guard lock(stream_mutex_);
  if (!streaming_ || !streaming_->HasStreamHandle()) return {};
  // The refresh rate is raised to at least 1, so a zero target never reaches the frame loop.
  return {std::max<uint32_t>(1, streaming_->TargetRefreshHz()), streaming_->EncoderFramePeriodNs()};
}

// Locks start_mutex_ before stream_mutex_, the same order StopStreaming uses.
void Session::StartStreamingIfNeeded(uint32_t width, uint32_t height) {
  std::lock_guard start(start_mutex_);
  // A frame call that saw the session running may get here after
  // xrEndSession stopped the stream; a stream started now would outlive it.
  if (!IsRunning()) return;
  {
    std::lock_guard lock(stream_mutex_);
    if (streaming_started_) return;
    if (!HasStreamingBridgeFactory()) {
      // The no-streaming mode: nothing to start, and nothing to retry every frame.
      if (!no_bridge_logged_) {
        no_bridge_logged_ = true;
        spdlog::info("Tavrel: Streaming not available in this build; session runs without a headset");
      }
      return;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < next_start_attempt_) return;
  // Started before it is published: the frame calls never see a bridge
  // that is still starting or that failed to start.
  std::unique_ptr<StreamingBridge> bridge = CreateStreamingBridge(context_);
  if (bridge && bridge->Start(width, height, 90)) {
    std::lock_guard lock(stream_mutex_);
    streaming_ = std::move(bridge);
    streaming_started_ = true;
    spdlog::info("Tavrel: Streaming server started, waiting for headset connection...");
    last_start_failure_log_ = {};
    next_start_attempt_ = {};
    return;
  }
  // The start is tried again a second later (a port that another program
  // holds may be let go), but said once per ten seconds of failing.
  next_start_attempt_ = now + kStartRetryInterval;
  // A default time_point means nothing has been logged yet, so the first failure is always
  // reported.
  if (last_start_failure_log_ == std::chrono::steady_clock::time_point{} ||
      now - last_start_failure_log_ >= kStartFailureLogInterval) {
    last_start_failure_log_ = now;
    spdlog::warn("Tavrel: Failed to start streaming server (non-fatal, simulator mode only)");
  }
}

void Session::CheckStreamingConnection() {
  std::lock_guard lock(stream_mutex_);
  CheckStreamingConnectionLocked();
}

// The caller must hold stream_mutex_. A new connection attaches the bridge's tracking receiver and
// publishes the client name and IP. A lost connection detaches the receiver and sets the status to
// idle. A continuing connection only updates the IP when it has changed.
void Session::CheckStreamingConnectionLocked() {
  if (!streaming_) return;
  bool connected = streaming_->HasStreamHandle() && streaming_->IsConnected();
  if (connected && !input_->HasTrackingReceiver()) {
    std::string name = streaming_->GetClientName();
    input_->SetTrackingReceiver(streaming_->GetTrackingReceiver());
    input_->SetStreamingClientName(name);
    RuntimeStatus::SetStreaming("udp", name);
    RuntimeStatus::SetClientIp(streaming_->GetClientIp());
    spdlog::info("Tavrel: Client connected ({}), receiving tracking", name);
  } else if (!connected && input_->HasTrackingReceiver()) {
    input_->SetTrackingReceiver(nullptr);
    RuntimeStatus::SetClientIp("");
    RuntimeStatus::SetIdle();
    spdlog::info("Tavrel: Client disconnected");
  } else if (connected) {
    // A headset that came back from another address took the stream over.
    const std::string ip = streaming_->GetClientIp();
    if (ip != RuntimeStatus::Current().client_ip) {
      RuntimeStatus::SetClientIp(ip);
      spdlog::info("Tavrel: Client now at {}", ip);
    }
  }
}

uint64_t Session::MailboxDroppedFrames() const {
  std::lock_guard lock(stream_mutex_);
  return streaming_ ? streaming_->MailboxDroppedFrames() : 0;
}

// The connection state is refreshed under the same lock before use. send runs while stream_mutex_
// is held, so it must not call the methods here that take that lock.
void Session::UseConnectedStream(const std::function<void(FrameSink&)>& send) {
  std::lock_guard lock(stream_mutex_);
  CheckStreamingConnectionLocked();
  if (streaming_ && streaming_->HasStreamHandle() && streaming_->IsConnected()) send(*streaming_);
}

// Returns whether there was a bridge to stop. Stop is called after stream_mutex_ is released, so
// frame calls are not held up while the bridge's threads are joined.
bool Session::StopStreaming() {
  // Waits for a start in progress, so that the stream it makes is stopped too.
  std::lock_guard start(start_mutex_);
  std::unique_ptr<StreamingBridge> bridge;
  {
    std::lock_guard lock(stream_mutex_);
    // Detach first: the receiver belongs to the bridge.
    input_->SetTrackingReceiver(nullptr);
    bridge = std::move(streaming_);
    streaming_started_ = false;
  }
  // No other thread reaches the bridge now; stopping joins its threads.
  if (!bridge) return false;
  bridge->Stop();
  return true;
}

// For example, FOCUSED emits VISIBLE, SYNCHRONIZED and STOPPING, and READY emits SYNCHRONIZED and
// STOPPING. Any other running state only sets the exit flag.
XrResult Session::RequestExitSession() {
  std::lock_guard lock(state_mutex_);
  if (!IsRunning()) return XR_ERROR_SESSION_NOT_RUNNING;
  frame_loop_.SetExitRequested(true);
  // Every step down is reported; a session that never showed a frame passes
  // through SYNCHRONIZED too, as STOPPING only follows it.
  switch (State()) {
    case XR_SESSION_STATE_FOCUSED:
      TransitionState(XR_SESSION_STATE_VISIBLE);
      [[fallthrough]];
    case XR_SESSION_STATE_VISIBLE:
    case XR_SESSION_STATE_READY:
      TransitionState(XR_SESSION_STATE_SYNCHRONIZED);
      [[fallthrough]];
    case XR_SESSION_STATE_SYNCHRONIZED:
      TransitionState(XR_SESSION_STATE_STOPPING);
      break;
    default:
      break;
  }
  spdlog::info("Tavrel: exit requested — session driven to STOPPING without waiting for frames");
  return XR_SUCCESS;
}

void Session::SetStateStepHookForTesting(std::function<void(XrSessionState)> hook) {
  std::lock_guard lock(state_mutex_);
  state_step_hook_ = std::move(hook);
}

void Session::AdvanceSessionStateAfterFrameSubmission() {
  // Decided and applied under one lock: an exit request either comes first,
  // and the frame then steps nothing, or walks down from the step made.
  std::lock_guard lock(state_mutex_);
  std::optional<XrSessionState> next = frame_loop_.StateAfterFrameSubmission();
  if (!next) return;
  // The hook sees the state about to be entered, before its event is queued.
  if (state_step_hook_) state_step_hook_(*next);
  TransitionState(*next);
}

// Valid only from STOPPING. It stops the frame loop and streaming, resets the counters, emits IDLE
// and then EXITING, and finally clears the exit flag.
XrResult Session::EndSession() {
  std::lock_guard lock(state_mutex_);
  if (State() != XR_SESSION_STATE_STOPPING) return XR_ERROR_SESSION_NOT_STOPPING;
  frame_loop_.StopRunning();
  if (StopStreaming()) spdlog::info("Tavrel: Streaming server stopped for session end");
  frame_loop_.ResetFrameCounters();
  TransitionState(XR_SESSION_STATE_IDLE);
  TransitionState(XR_SESSION_STATE_EXITING);
  frame_loop_.SetExitRequested(false);
  spdlog::info("Tavrel: Session ended (exit requested → EXITING)");
  return XR_SUCCESS;
}

// The frame loop is shut down under state_mutex_, but streaming is stopped after that lock is
// released. The pop_back loops destroy spaces and then swapchains, each in reverse creation order.
void Session::Shutdown() {
  {
    std::lock_guard lock(state_mutex_);
    frame_loop_.Shutdown();
  }
  StopStreaming();
  std::lock_guard lock(objects_mutex_);
  while (!spaces_.empty()) spaces_.pop_back();
  while (!swapchains_.empty()) swapchains_.pop_back();
}

XrResult Session::CreateSwapchain(const XrSwapchainCreateInfo* info, XrSwapchain* handle) {
  if (info == nullptr || handle == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  if (info->type != XR_TYPE_SWAPCHAIN_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  XrResult result = XR_SUCCESS;
  // On failure Swapchain::Create returns null and leaves the error code in result.
  std::unique_ptr<Swapchain> swapchain = Swapchain::Create(context_, info, ProcessSnapshotMode(), &result);
  if (!swapchain) return result;
  Swapchain* created = swapchain.get();
  size_t live = 0;
  {
    std::lock_guard lock(objects_mutex_);
    swapchains_.push_back(std::move(swapchain));
    live = swapchains_.size();
  }
  *handle = created->XrHandle();
  // The counter is shared by every session and numbers the creates from 1.
  static std::atomic<uint64_t> create_count{0};
  spdlog::info("[ServerBuild] kest-swap-diag: xrCreateSwapchain #{} obj={} handle={} {}x{} fmt={} usage=0x{:x} "
               "arraySize={} mips={} samples={} createFlags=0x{:x} ({} live)",
               create_count.fetch_add(1) + 1, fmt::ptr(created), created->Handle(), info->width, info->height,
               info->format, info->usageFlags, info->arraySize, info->mipCount, info->sampleCount, info->createFlags,
               live);
  // The first swapchain made while running starts streaming at its per-eye size unless
  // KEST_SMOKE_SKIP_SWAPCHAIN_GATE is set.
  if (IsRunning() && !IsStreamingStarted() && !qv::tunables::Text("KEST_SMOKE_SKIP_SWAPCHAIN_GATE")) {
    StartStreamingIfNeeded(PerEyeWidth(info->width, info->height), info->height);
  }
  return XR_SUCCESS;
}

XrResult Session::DestroySwapchain(Swapchain* swapchain) {
  std::lock_guard lock(objects_mutex_);
  auto it = std::find_if(swapchains_.begin(), swapchains_.end(),
                         [&](const std::unique_ptr<Swapchain>& owned) { return owned.get() == swapchain; });
  if (it == swapchains_.end()) return XR_ERROR_HANDLE_INVALID;
  // The erase happens after this line, so the count logged after removal is size minus one.
  spdlog::info("[ServerBuild] kest-swap-diag: xrDestroySwapchain handle={} {}x{} ({} live after)", swapchain->Handle(),
               swapchain->Width(), swapchain->Height(), swapchains_.size() - 1);
  swapchains_.erase(it);
  return XR_SUCCESS;
}

bool Session::OwnsSwapchain(const Swapchain* swapchain) const {
  std::lock_guard lock(objects_mutex_);
  return std::any_of(swapchains_.begin(), swapchains_.end(),
                     [&](const std::unique_ptr<Swapchain>& owned) { return owned.get() == swapchain; });
}

XrResult Session::CreateReferenceSpace(const XrReferenceSpaceCreateInfo* info, XrSpace* space) {
  if (info == nullptr || space == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  if (!IsValidPose(info->poseInReferenceSpace, 0.01f)) return XR_ERROR_POSE_INVALID;
  // VIEW, LOCAL and STAGE are always accepted; LOCAL_FLOOR is accepted only when the instance
  // supports it.
  switch (static_cast<int64_t>(info->referenceSpaceType)) {
    case XR_REFERENCE_SPACE_TYPE_VIEW:
    case XR_REFERENCE_SPACE_TYPE_LOCAL:
    case XR_REFERENCE_SPACE_TYPE_STAGE:
      break;
    case XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR:
      if (instance_->SupportsLocalFloor()) break;
      return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    default:
      return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
  }
  *space = AddSpace(std::make_unique<Space>(this, info->referenceSpaceType, info->poseInReferenceSpace));
  return XR_SUCCESS;
}

std::optional<XrExtent2Di> Session::FirstSwapchainExtent() const {
  std::lock_guard lock(objects_mutex_);
  if (swapchains_.empty()) return std::nullopt;
  // The oldest live swapchain decides the streaming size.
  const Swapchain& first = *swapchains_.front();
  return XrExtent2Di{static_cast<int32_t>(first.Width()), static_cast<int32_t>(first.Height())};
}

XrResult Session::CheckViewConfigurationType(XrViewConfigurationType type) const {
  return instance_->CheckViewConfigurationType(type);
}

bool Session::IsExtensionEnabled(const char* name) const { return instance_->IsExtensionEnabled(name); }

size_t Session::SwapchainCount() const {
  std::lock_guard lock(objects_mutex_);
  return swapchains_.size();
}

XrSpace Session::AddSpace(std::unique_ptr<Space> space) {
  // The handle is read before the move empties space.
  XrSpace handle = space->XrHandle();
  std::lock_guard lock(objects_mutex_);
  spaces_.push_back(std::move(space));
  return handle;
}

XrResult Session::DestroySpace(Space* space) {
  std::lock_guard lock(objects_mutex_);
  auto it = std::find_if(spaces_.begin(), spaces_.end(),
                         [&](const std::unique_ptr<Space>& owned) { return owned.get() == space; });
  if (it == spaces_.end()) return XR_ERROR_HANDLE_INVALID;
  spaces_.erase(it);
  return XR_SUCCESS;
}

bool Session::OwnsSpace(const Space* space) const {
  std::lock_guard lock(objects_mutex_);
  return std::any_of(spaces_.begin(), spaces_.end(),
                     [&](const std::unique_ptr<Space>& owned) { return owned.get() == space; });
}

}  // namespace tavrel
