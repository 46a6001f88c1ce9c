// An application's side of the runtime behind the Khronos loader: an
// instance, a session on the GPU stand-in's Metal binding, and the helpers
// the loader-driven tests share (paths, action sets and actions, bindings,
// frames and the events they bring).
#pragma once

#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <utility>
#include <vector>

#include <qv/gpu/gpu.h>

namespace tavrel::testing {

template <typename Fn>
Fn LoaderFn(XrInstance instance, const char* name) {
  PFN_xrVoidFunction function = nullptr;
  EXPECT_EQ(xrGetInstanceProcAddr(instance, name, &function), XR_SUCCESS) << name;
  return reinterpret_cast<Fn>(function);
}

class LoaderSessionTest : public ::testing::Test {
 protected:
  void TearDown() override { Stop(); }
  // Destroys the session and the instance, so a table of cases can start
  // again.
  void Stop();
  void Start(std::vector<const char*> extensions, XrVersion api = XR_MAKE_VERSION(1, 0, 0));
  template <typename Fn>
  Fn Get(const char* name) {
    return LoaderFn<Fn>(instance_, name);
  }
  XrPath Path(const char* text);
  XrActionSet ActionSet(const char* name, uint32_t priority = 0);
  XrAction Action(XrActionSet set, const char* name, XrActionType type, std::vector<XrPath> subactions);
  XrResult Suggest(const char* profile, std::vector<std::pair<XrAction, const char*>> bindings);
  XrResult Attach(std::vector<XrActionSet> sets);
  // Syncs the given sets (each with XR_NULL_PATH), or none at all.
  XrResult Sync(std::vector<XrActionSet> sets);
  XrSpace Stage();
  // A space at the pose of action for subaction, with an identity offset.
  XrSpace ActionSpace(XrAction action, XrPath subaction);
  void BeginSession();
  // A BGRA8 swapchain of one single-sampled image layer.
  XrSwapchain MakeSwapchain(uint32_t width, uint32_t height);
  // Acquires, waits for and releases one of swapchain's images.
  void CycleImage(XrSwapchain swapchain);
  // Ends the frame begun for display with layer (opaque), or without layers.
  XrResult EndFrameWith(XrTime display, const XrCompositionLayerBaseHeader* layer = nullptr);
  // One frame: wait, begin, end without layers. Returns wait's frame state.
  XrFrameState RunFrame();
  // Begins the session and runs frames until the runtime reports FOCUSED.
  void Focus();
  // The session states queued since the last call, in order.
  std::vector<XrSessionState> PollStates();
  // Events of one type queued since the last call (others are dropped).
  int PollEvents(XrStructureType type);

  qv::gpu::Ref<qv::gpu::CommandQueue> queue_;
  XrInstance instance_ = XR_NULL_HANDLE;
  XrSystemId system_ = 0;
  XrSession session_ = XR_NULL_HANDLE;
};

}  // namespace tavrel::testing
