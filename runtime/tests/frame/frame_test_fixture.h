// An instance and a Metal-bound session driven through the runtime's own
// entry functions (resolved by name, as the loader would), plus a streaming
// bridge and a tracking source that stand in for the network side.
#pragma once

#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <qv/gpu/gpu.h>

#include "entry/runtime.h"
#include "session/session.h"
#include "session/streaming_bridge.h"

namespace tavrel::testing {

// Tracking-like records fed by the test.
class FakeTrackingSource : public TrackingSource {
 public:
  bool IsReceiving() const override { return true; }
  bool GetPredictedPose(TrackingSample* sample) override {
    *sample = sample_;
    return true;
  }
  bool GetLatestPose(TrackingSample* sample) override {
    *sample = sample_;
    return true;
  }
  uint64_t GetTrackingSequence() const override { return sample_.sequence; }
  int64_t GetTrackingTimestamp() const override { return sample_.timestamp; }
  double GetTrackingReceiveAgeMs() const override { return 1.0; }

  TrackingSample sample_;
};

// Records the frames handed over; holds them until the test drops them.
class FakeStreamingBridge : public StreamingBridge {
 public:
  struct Shared {
    bool start_ok = true;
    bool connected = false;
    uint32_t started_width = 0;
    uint32_t started_height = 0;
    int starts = 0;
    int stops = 0;
    std::deque<FrameSource> frames;
    FakeTrackingSource tracking;
    std::atomic<int64_t> encoder_period_ns{0};
  };
  explicit FakeStreamingBridge(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  bool Start(uint32_t width, uint32_t height, uint32_t) override {
    ++shared_->starts;
    shared_->started_width = width;
    shared_->started_height = height;
    return shared_->start_ok;
  }
  void Stop() override { ++shared_->stops; }
  bool HasStreamHandle() const override { return true; }
  bool IsConnected() const override { return shared_->connected; }
  uint32_t TargetRefreshHz() const override { return 90; }
  std::string GetClientName() const override { return "Quest 3 test"; }
  std::string GetClientIp() const override { return "127.0.0.1"; }
  TrackingSource* GetTrackingReceiver() override { return &shared_->tracking; }
  void SendFrame(FrameSource&& frame) override { shared_->frames.push_back(std::move(frame)); }
  int64_t EncoderFramePeriodNs() const override { return shared_->encoder_period_ns.load(); }

 private:
  std::shared_ptr<Shared> shared_;
};

// Function pointers taken from the runtime's dispatch table.
struct XrFunctions {
  PFN_xrCreateInstance CreateInstance;
  PFN_xrDestroyInstance DestroyInstance;
  PFN_xrGetSystem GetSystem;
  PFN_xrPollEvent PollEvent;
  PFN_xrGetMetalGraphicsRequirementsKHR GetMetalGraphicsRequirementsKHR;
  PFN_xrCreateSession CreateSession;
  PFN_xrDestroySession DestroySession;
  PFN_xrBeginSession BeginSession;
  PFN_xrEndSession EndSession;
  PFN_xrRequestExitSession RequestExitSession;
  PFN_xrWaitFrame WaitFrame;
  PFN_xrBeginFrame BeginFrame;
  PFN_xrEndFrame EndFrame;
  PFN_xrLocateViews LocateViews;
  PFN_xrEnumerateSwapchainFormats EnumerateSwapchainFormats;
  PFN_xrCreateSwapchain CreateSwapchain;
  PFN_xrDestroySwapchain DestroySwapchain;
  PFN_xrEnumerateSwapchainImages EnumerateSwapchainImages;
  PFN_xrAcquireSwapchainImage AcquireSwapchainImage;
  PFN_xrWaitSwapchainImage WaitSwapchainImage;
  PFN_xrReleaseSwapchainImage ReleaseSwapchainImage;
  PFN_xrCreateReferenceSpace CreateReferenceSpace;
  PFN_xrDestroySpace DestroySpace;
  PFN_xrLocateSpace LocateSpace;
  PFN_xrEnumerateReferenceSpaces EnumerateReferenceSpaces;
  PFN_xrGetReferenceSpaceBoundsRect GetReferenceSpaceBoundsRect;
};
const XrFunctions& Xr();

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Instance (API 1.0 unless given) and system; the Metal requirements call
  // unless skipped.
  void CreateInstance(XrVersion api = XR_MAKE_VERSION(1, 0, 0), bool query_requirements = true);
  XrResult CreateSession();
  void BeginSession();
  XrSwapchain MakeSwapchain(uint32_t width, uint32_t height, int64_t format = 80, uint32_t array_size = 1,
                            XrSwapchainCreateFlags flags = 0);
  XrSpace MakeSpace(XrReferenceSpaceType type, XrPosef offset = {{0, 0, 0, 1}, {0, 0, 0}});
  // Acquire, wait, release.
  XrResult CycleImage(XrSwapchain swapchain);
  // Waits and begins a frame; returns the predicted display time.
  XrTime WaitAndBegin();
  // Locates both views at display_time in space.
  void Locate(XrTime display_time, XrSpace space, XrView views[2]);
  // Ends a frame with one stereo projection layer over the two swapchains.
  XrResult EndProjection(XrTime display_time, XrSwapchain left, XrSwapchain right, const XrView views[2],
                         uint32_t array_index_left = 0, uint32_t array_index_right = 0);
  // The state-change events queued so far, oldest first.
  std::vector<XrSessionState> DrainStates();
  Session* SessionObject() const;

  XrInstance instance_ = XR_NULL_HANDLE;
  XrSystemId system_ = 0;
  XrSession session_ = XR_NULL_HANDLE;
  XrSpace layer_space_ = XR_NULL_HANDLE;
  qv::gpu::Ref<qv::gpu::CommandQueue> queue_;
  std::shared_ptr<FakeStreamingBridge::Shared> bridge_;
};

}  // namespace tavrel::testing
