// One session used the way engines use it, from several threads at once,
// with the real streaming server behind it: a game thread waits frames, a
// render thread begins, locates, draws into the swapchains and ends them,
// and an input thread syncs actions, reads their states and locates, creates
// and destroys spaces. Meanwhile headset-sim clients come and go, the first
// starts of the stream fail because the discovery port is taken, and the
// session is ended while the game and input threads are still calling.
// Run under ThreadSanitizer, any unguarded sharing fails the test.
//
// Two more cases repeat a race between threads many times over, each with a
// new session: an exit requested from the input thread while the render
// thread's submitted frame moves the state up, and xrEndSession while the
// render thread's xrEndFrame starts the stream.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "../log_capture.h"
#include "input_test_fixture.h"
#include "process_runner.h"
#include "protocol/wire_constants.h"
#include "session/streaming_bridge.h"
#include "streaming/streaming_server.h"

namespace tavrel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#define QV_XR(name) XrFn<PFN_xr##name>("xr" #name)

constexpr uint32_t kEyeSize = 128;

// A UDP port held without address reuse, so that nothing else binds it.
class HeldPort {
 public:
  explicit HeldPort(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~HeldPort() { Release(); }
  bool Bound() const { return bound_; }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool bound_ = false;
};

// Frames waited by the game thread and not yet begun by the render thread.
class FrameHandOff {
 public:
  // Blocks while two frames are already waiting.
  bool Give(const XrFrameState& state, const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 200ms, [&] { return waiting_ < 2 || stop.load(); });
    if (waiting_ >= 2) return false;
    ++waiting_;
    last_ = state;
    changed_.notify_all();
    return true;
  }
  bool Take(XrFrameState* state, const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 200ms, [&] { return waiting_ > 0 || stop.load(); }) || waiting_ == 0) return false;
    --waiting_;
    *state = last_;
    changed_.notify_all();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  XrFrameState last_{XR_TYPE_FRAME_STATE};
};

// A stream that starts slowly, as a real one binding its sockets does, and
// counts the streams started and not yet stopped.
class SlowStartBridge : public StreamingBridge {
 public:
  explicit SlowStartBridge(std::atomic<int>* live) : live_(live) {}
  ~SlowStartBridge() override { Stop(); }
  bool Start(uint32_t, uint32_t, uint32_t) override {
    std::this_thread::sleep_for(1ms);
    started_ = true;
    ++*live_;
    return true;
  }
  void Stop() override {
    if (started_) --*live_;
    started_ = false;
  }
  bool HasStreamHandle() const override { return false; }
  bool IsConnected() const override { return false; }
  uint32_t TargetRefreshHz() const override { return 90; }
  std::string GetClientName() const override { return {}; }
  std::string GetClientIp() const override { return {}; }
  TrackingSource* GetTrackingReceiver() override { return nullptr; }
  void SendFrame(FrameSource&&) override {}

 private:
  std::atomic<int>* live_;
  bool started_ = false;
};

// The session states of the events queued on an instance so far.
std::vector<XrSessionState> PollStates(XrInstance instance) {
  std::vector<XrSessionState> states;
  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  while (XrFn<PFN_xrPollEvent>("xrPollEvent")(instance, &event) == XR_SUCCESS) {
    if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
      states.push_back(reinterpret_cast<const XrEventDataSessionStateChanged*>(&event)->state);
    }
    event = XrEventDataBuffer{XR_TYPE_EVENT_DATA_BUFFER};
  }
  return states;
}

class EngineThreadsTest : public InputSessionTest {
 protected:
  void SetUp() override {
    InputSessionTest::SetUp();
    RegisterStreamingServerFactory();
  }
  void TearDown() override {
    InputSessionTest::TearDown();
    SetStreamingBridgeFactory(nullptr);
  }

  XrSwapchain MakeEyeSwapchain() {
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.format = 80;  // BGRA8Unorm
    info.width = kEyeSize;
    info.height = kEyeSize;
    info.sampleCount = info.faceCount = info.mipCount = info.arraySize = 1;
    XrSwapchain swapchain = XR_NULL_HANDLE;
    EXPECT_EQ(QV_XR(CreateSwapchain)(session_, &info, &swapchain), XR_SUCCESS);
    return swapchain;
  }
  XrSpace MakeReferenceSpace(XrReferenceSpaceType type) {
    XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    info.referenceSpaceType = type;
    info.poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}};
    XrSpace space = XR_NULL_HANDLE;
    EXPECT_EQ(QV_XR(CreateReferenceSpace)(session_, &info, &space), XR_SUCCESS);
    return space;
  }
  // Replaces the session with a new one on the same instance.
  void NewSession() {
    if (session_ != XR_NULL_HANDLE) {
      ASSERT_EQ(QV_XR(DestroySession)(session_), XR_SUCCESS);
    }
    session_ = XR_NULL_HANDLE;
    CreateSession();
    PollStates(instance_);
  }
  void Begin() {
    XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
    begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    ASSERT_EQ(QV_XR(BeginSession)(session_, &begin), XR_SUCCESS);
  }
  // One frame without layers; the result of xrEndFrame, or of the call that
  // failed before it.
  XrResult SubmitEmptyFrame() {
    XrFrameState state{XR_TYPE_FRAME_STATE};
    if (XrResult r = QV_XR(WaitFrame)(session_, nullptr, &state); r != XR_SUCCESS) return r;
    if (XrResult r = QV_XR(BeginFrame)(session_, nullptr); XR_FAILED(r)) return r;
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    return QV_XR(EndFrame)(session_, &end);
  }

  XrSpace MakeActionSpace(XrAction action, XrPath subaction) {
    XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
    info.action = action;
    info.subactionPath = subaction;
    info.poseInActionSpace = {{0, 0, 0, 1}, {0, 0, 0}};
    XrSpace space = XR_NULL_HANDLE;
    EXPECT_EQ(QV_XR(CreateActionSpace)(session_, &info, &space), XR_SUCCESS);
    return space;
  }

  // The game thread: waits frames and hands them on; notes the longest
  // time between two successful waits.
  void GameLoop() {
    auto last = Clock::now();
    while (!stop_game_.load()) {
      XrFrameState state{XR_TYPE_FRAME_STATE};
      XrResult result = QV_XR(WaitFrame)(session_, nullptr, &state);
      if (result != XR_SUCCESS) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      const auto now = Clock::now();
      longest_wait_gap_ns_ = std::max<int64_t>(longest_wait_gap_ns_.load(), (now - last).count());
      last = now;
      ++frames_waited_;
      hand_off_.Give(state, stop_game_);
    }
  }

  void RenderOneFrame(const XrFrameState& state) {
    if (QV_XR(BeginFrame)(session_, nullptr) != XR_SUCCESS) return;
    EXPECT_EQ(EndProjectionFrame(state), XR_SUCCESS);
    ++frames_ended_;
  }

  // Locates the views, draws into both eyes and ends the begun frame with
  // them as a projection layer.
  XrResult EndProjectionFrame(const XrFrameState& state) {
    XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
    locate.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    locate.displayTime = state.predictedDisplayTime;
    locate.space = local_;
    XrViewState view_state{XR_TYPE_VIEW_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    uint32_t count = 0;
    EXPECT_EQ(QV_XR(LocateViews)(session_, &locate, &view_state, 2, &count, views), XR_SUCCESS);
    XrCompositionLayerProjectionView projection[2] = {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                      {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
    for (int eye = 0; eye < 2; ++eye) {
      uint32_t index = 0;
      EXPECT_EQ(QV_XR(AcquireSwapchainImage)(eyes_[eye], nullptr, &index), XR_SUCCESS);
      XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
      wait.timeout = XR_INFINITE_DURATION;
      EXPECT_EQ(QV_XR(WaitSwapchainImage)(eyes_[eye], &wait), XR_SUCCESS);
      EXPECT_EQ(QV_XR(ReleaseSwapchainImage)(eyes_[eye], nullptr), XR_SUCCESS);
      projection[eye].pose = views[eye].pose;
      projection[eye].fov = views[eye].fov;
      projection[eye].subImage.swapchain = eyes_[eye];
      projection[eye].subImage.imageRect = {{0, 0}, {static_cast<int32_t>(kEyeSize), static_cast<int32_t>(kEyeSize)}};
    }
    XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    layer.space = local_;
    layer.viewCount = 2;
    layer.views = projection;
    const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.layerCount = 1;
    end.layers = layers;
    entering_end_frame_ = true;
    return QV_XR(EndFrame)(session_, &end);
  }

  void RenderLoop() {
    while (!stop_render_.load()) {
      XrFrameState state{XR_TYPE_FRAME_STATE};
      if (hand_off_.Take(&state, stop_render_)) RenderOneFrame(state);
    }
  }

  // The input thread: sync, state queries, action-space location, and
  // spaces created and destroyed while the frame threads locate theirs.
  void InputLoop() {
    while (!stop_input_.load()) {
      XrActiveActionSet active{set_, XR_NULL_PATH};
      XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
      sync.countActiveActionSets = 1;
      sync.activeActionSets = &active;
      const XrResult synced = QV_XR(SyncActions)(session_, &sync);
      EXPECT_TRUE(synced == XR_SUCCESS || synced == XR_SESSION_NOT_FOCUSED) << synced;
      XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
      get.action = trigger_;
      XrActionStateFloat value{XR_TYPE_ACTION_STATE_FLOAT};
      EXPECT_EQ(QV_XR(GetActionStateFloat)(session_, &get, &value), XR_SUCCESS);
      get.action = aim_;
      get.subactionPath = right_;
      XrActionStatePose pose{XR_TYPE_ACTION_STATE_POSE};
      EXPECT_EQ(QV_XR(GetActionStatePose)(session_, &get, &pose), XR_SUCCESS);
      XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
      EXPECT_EQ(QV_XR(LocateSpace)(aim_space_, stage_, 1, &location), XR_SUCCESS);
      XrSpace view = MakeReferenceSpace(XR_REFERENCE_SPACE_TYPE_VIEW);
      XrSpace grip = MakeActionSpace(aim_, left_);
      EXPECT_EQ(QV_XR(LocateSpace)(grip, view, 1, &location), XR_SUCCESS);
      EXPECT_EQ(QV_XR(DestroySpace)(grip), XR_SUCCESS);
      EXPECT_EQ(QV_XR(DestroySpace)(view), XR_SUCCESS);
      ++input_rounds_;
      std::this_thread::sleep_for(1ms);
    }
  }

  // One headset-sim run of the given length on loopback.
  void RunClient(int index, double seconds) {
    const std::filesystem::path log =
        std::filesystem::path(QV_TEST_WORK_DIR) / ("headset-sim-" + std::to_string(index) + ".log");
    std::filesystem::create_directories(log.parent_path());
    qv_e2e::ChildProcess client(QV_HEADSET_SIM,
                                {"--duration", std::to_string(seconds), "--no-decode", "--quiet", "--fov",
                                 "1,1,1,1"},
                                {}, log.string());
    ASSERT_TRUE(client.Started());
    EXPECT_EQ(client.Wait(std::chrono::seconds(60)), 0) << qv_e2e::ReadFile(log.string());
  }

  XrActionSet set_ = XR_NULL_HANDLE;
  XrAction trigger_ = XR_NULL_HANDLE;
  XrAction aim_ = XR_NULL_HANDLE;
  XrPath left_ = XR_NULL_PATH, right_ = XR_NULL_PATH;
  XrSwapchain eyes_[2] = {XR_NULL_HANDLE, XR_NULL_HANDLE};
  XrSpace local_ = XR_NULL_HANDLE, stage_ = XR_NULL_HANDLE, aim_space_ = XR_NULL_HANDLE;

  FrameHandOff hand_off_;
  std::atomic<bool> stop_game_{false}, stop_render_{false}, stop_input_{false};
  std::atomic<int64_t> longest_wait_gap_ns_{0};
  std::atomic<uint64_t> frames_waited_{0}, frames_ended_{0}, input_rounds_{0};
  std::atomic<bool> entering_end_frame_{false};
};

TEST_F(EngineThreadsTest, FrameInputAndStreamThreadsShareOneSession) {
  HeldPort discovery(tavsrv::protocol::kDiscoveryPort);
  ASSERT_TRUE(discovery.Bound()) << "another program holds the discovery port";
  CreateInstance();
  CreateSession();
  left_ = Path("/user/hand/left");
  right_ = Path("/user/hand/right");
  set_ = MakeActionSet("play");
  trigger_ = MakeAction(set_, "trigger", XR_ACTION_TYPE_FLOAT_INPUT, {left_, right_});
  aim_ = MakeAction(set_, "aim", XR_ACTION_TYPE_POSE_INPUT, {left_, right_});
  ASSERT_EQ(Suggest("/interaction_profiles/oculus/touch_controller",
                    {{trigger_, "/user/hand/right/input/trigger/value"},
                     {aim_, "/user/hand/left/input/grip/pose"},
                     {aim_, "/user/hand/right/input/grip/pose"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set_}), XR_SUCCESS);
  eyes_[0] = MakeEyeSwapchain();
  eyes_[1] = MakeEyeSwapchain();
  local_ = MakeReferenceSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
  stage_ = MakeReferenceSpace(XR_REFERENCE_SPACE_TYPE_STAGE);
  aim_space_ = MakeActionSpace(aim_, right_);

  // The start at begin fails (the port is held), and so does the one of
  // every frame until the port is let go; the failure is said once.
  LogCapture capture;
  XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
  begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  ASSERT_EQ(QV_XR(BeginSession)(session_, &begin), XR_SUCCESS);
  EXPECT_FALSE(SessionObject()->IsStreamingStarted());

  std::thread game([this] { GameLoop(); });
  std::thread render([this] { RenderLoop(); });
  std::thread input([this] { InputLoop(); });
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(SessionObject()->IsStreamingStarted());
  discovery.Release();
  for (int i = 0; i < 40 && !SessionObject()->IsStreamingStarted(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(SessionObject()->IsStreamingStarted());
  EXPECT_EQ(capture.Matching("Tavrel: Failed to start streaming server").size(), 1u);

  for (int client = 0; client < 3; ++client) RunClient(client, 1.2);

  // The render thread stops first, as an engine's does; the game and input
  // threads keep calling while the session ends under them.
  stop_render_ = true;
  render.join();
  EXPECT_EQ(QV_XR(RequestExitSession)(session_), XR_SUCCESS);
  EXPECT_EQ(QV_XR(EndSession)(session_), XR_SUCCESS);
  EXPECT_FALSE(SessionObject()->IsStreamingStarted());
  std::this_thread::sleep_for(200ms);
  stop_game_ = true;
  stop_input_ = true;
  game.join();
  input.join();

  EXPECT_GT(frames_waited_.load(), 30u);
  EXPECT_GT(frames_ended_.load(), 30u);
  EXPECT_GT(input_rounds_.load(), 30u);
  EXPECT_LT(longest_wait_gap_ns_.load(), 1'000'000'000) << "the frame loop stalled";
}

// An exit requested while a submitted frame moves the state up: the request
// wins, STOPPING is followed by nothing but IDLE and EXITING, and
// xrEndSession succeeds. The hook holds the frame's step between deciding
// and applying it long enough for the request to arrive there.
TEST_F(EngineThreadsTest, ExitRequestedWhileTheRenderThreadSubmits) {
  SetStreamingBridgeFactory(nullptr);
  CreateInstance();
  const XrSessionState steps[] = {XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED};
  for (int round = 0; round < 45; ++round) {
    SCOPED_TRACE(round);
    const XrSessionState step = steps[round % 3];
    ASSERT_NO_FATAL_FAILURE(NewSession());
    std::atomic<bool> in_step{false}, stop{false};
    SessionObject()->SetStateStepHookForTesting([&](XrSessionState next) {
      if (next != step || in_step.exchange(true)) return;
      std::this_thread::sleep_for(2ms);
    });
    ASSERT_NO_FATAL_FAILURE(Begin());
    std::thread render([&] {
      while (!stop.load()) {
        const XrResult r = SubmitEmptyFrame();
        if (r == XR_ERROR_SESSION_NOT_RUNNING) break;
        EXPECT_EQ(r, XR_SUCCESS);
      }
    });
    std::thread input([&] {
      const auto give_up = Clock::now() + 2s;
      while (!in_step.load() && Clock::now() < give_up) std::this_thread::yield();
      EXPECT_TRUE(in_step.load()) << "the frames never reached the step";
      EXPECT_EQ(QV_XR(RequestExitSession)(session_), XR_SUCCESS);
    });
    input.join();
    // A frame or two more after the request changes nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 10));
    const XrResult ended = QV_XR(EndSession)(session_);
    stop = true;
    render.join();
    EXPECT_EQ(ended, XR_SUCCESS);
    const std::vector<XrSessionState> states = PollStates(instance_);
    const auto stopping = std::find(states.begin(), states.end(), XR_SESSION_STATE_STOPPING);
    ASSERT_NE(stopping, states.end());
    EXPECT_EQ(std::vector<XrSessionState>(stopping + 1, states.end()),
              (std::vector<XrSessionState>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
    // Up and down one state at a time, and down to STOPPING from SYNCHRONIZED.
    ASSERT_NE(stopping, states.begin());
    EXPECT_EQ(stopping[-1], XR_SESSION_STATE_SYNCHRONIZED);
    for (auto it = states.begin(); it + 1 < stopping; ++it) {
      EXPECT_EQ(std::abs(static_cast<int>(it[1]) - static_cast<int>(it[0])), 1) << it[0] << " then " << it[1];
    }
  }
}

// xrEndSession while the render thread's xrEndFrame starts the stream: no
// stream outlives the session, whether the start came first or last.
TEST_F(EngineThreadsTest, SessionEndedWhileTheRenderThreadEndsAFrame) {
  std::atomic<int> live{0};
  CreateInstance();
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // The session begins without a stream, so that the frame starts it.
    SetStreamingBridgeFactory(nullptr);
    ASSERT_NO_FATAL_FAILURE(NewSession());
    eyes_[0] = MakeEyeSwapchain();
    eyes_[1] = MakeEyeSwapchain();
    local_ = MakeReferenceSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
    ASSERT_NO_FATAL_FAILURE(Begin());
    SetStreamingBridgeFactory([&](const GraphicsContext&) { return std::make_unique<SlowStartBridge>(&live); });
    XrFrameState state{XR_TYPE_FRAME_STATE};
    ASSERT_EQ(QV_XR(WaitFrame)(session_, nullptr, &state), XR_SUCCESS);
    ASSERT_EQ(QV_XR(BeginFrame)(session_, nullptr), XR_SUCCESS);
    entering_end_frame_ = false;
    std::thread render([&] {
      const XrResult r = EndProjectionFrame(state);
      EXPECT_TRUE(r == XR_SUCCESS || r == XR_ERROR_SESSION_NOT_RUNNING) << r;
    });
    while (!entering_end_frame_.load()) std::this_thread::yield();
    // From at once to well after the start began, over the rounds.
    std::this_thread::sleep_for(std::chrono::microseconds(round % 6 * 300));
    EXPECT_EQ(QV_XR(RequestExitSession)(session_), XR_SUCCESS);
    EXPECT_EQ(QV_XR(EndSession)(session_), XR_SUCCESS);
    render.join();
    EXPECT_FALSE(SessionObject()->IsStreamingStarted());
    EXPECT_EQ(live.load(), 0) << "a stream outlived its session";
    // Destroying the session stops what it left; the next round counts anew.
    ASSERT_EQ(QV_XR(DestroySession)(session_), XR_SUCCESS);
    session_ = XR_NULL_HANDLE;
    live = 0;
  }
  SetStreamingBridgeFactory(nullptr);
}

}  // namespace
}  // namespace tavrel::testing
