/*
 * Implements the helpers of the loader-driven session fixture. Start creates an instance with the
 * Metal enable extension added, finds the head-mounted system, gets the Metal device from the
 * graphics requirements, makes a command queue on it and creates the session bound to that queue.
 * Stop destroys the session and then the instance and resets both handles. Every other helper
 * works through instance_ or session_, so Start must come first, and Stop (also run by TearDown)
 * must come before a case loop calls Start again. PollStates and PollEvents drain the same
 * instance event queue, so whichever runs first consumes the events the other would have seen.
 */
#include "loader_session_fixture.h"

#include <cstring>

namespace tavrel::testing {

// The session is destroyed before its instance. Both handles are reset to null afterwards, so a
// later Stop, such as TearDown after a case loop has already stopped, does nothing.
void LoaderSessionTest::Stop() {
  if (session_ != XR_NULL_HANDLE) {
    EXPECT_EQ(xrDestroySession(session_), XR_SUCCESS);
  }
  if (instance_ != XR_NULL_HANDLE) {
    EXPECT_EQ(xrDestroyInstance(instance_), XR_SUCCESS);
  }
  session_ = XR_NULL_HANDLE;
  instance_ = XR_NULL_HANDLE;
}

// extensions is taken by value, so the Metal extension can be appended without touching the
// caller's list. Its data() stays valid for the whole call, which covers xrCreateInstance.
void LoaderSessionTest::Start(std::vector<const char*> extensions, XrVersion api) {
  extensions.push_back("XR_KHR_metal_enable");
  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  std::strcpy(info.applicationInfo.applicationName, "loader-input-test");
  info.applicationInfo.apiVersion = api;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.enabledExtensionNames = extensions.data();
  // An ASSERT inside this helper returns only from Start, not from the test. A failure here leaves
  // later steps working on null handles.
  ASSERT_EQ(xrCreateInstance(&info, &instance_), XR_SUCCESS);
  XrSystemGetInfo system_info{XR_TYPE_SYSTEM_GET_INFO};
  system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  ASSERT_EQ(xrGetSystem(instance_, &system_info, &system_), XR_SUCCESS);
  XrGraphicsRequirementsMetalKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_METAL_KHR};
  ASSERT_EQ(Get<PFN_xrGetMetalGraphicsRequirementsKHR>("xrGetMetalGraphicsRequirementsKHR")(instance_, system_,
                                                                                          &requirements),
            XR_SUCCESS);
  // The runtime reports its device as an opaque pointer in the requirements. binding.commandQueue
  // below is a raw pointer into queue_, so queue_ has to stay set while the session uses it.
  auto* device = static_cast<qv::gpu::Device*>(requirements.metalDevice);
  queue_ = qv::gpu::Ref<qv::gpu::CommandQueue>::Adopt(device->NewCommandQueue());
  XrGraphicsBindingMetalKHR binding{XR_TYPE_GRAPHICS_BINDING_METAL_KHR};
  binding.commandQueue = queue_.get();
  XrSessionCreateInfo session_info{XR_TYPE_SESSION_CREATE_INFO};
  session_info.next = &binding;
  session_info.systemId = system_;
  ASSERT_EQ(xrCreateSession(instance_, &session_info, &session_), XR_SUCCESS);
}

// If the runtime rejects text, the failure is logged with the text and XR_NULL_PATH is returned,
// so the test carries on with a null path.
XrPath LoaderSessionTest::Path(const char* text) {
  XrPath path = XR_NULL_PATH;
  EXPECT_EQ(xrStringToPath(instance_, text, &path), XR_SUCCESS) << text;
  return path;
}

// The same name serves as both the set name and its localized name. strcpy requires name to fit
// the create info's fixed-size arrays.
XrActionSet LoaderSessionTest::ActionSet(const char* name, uint32_t priority) {
  XrActionSetCreateInfo info{XR_TYPE_ACTION_SET_CREATE_INFO};
  std::strcpy(info.actionSetName, name);
  std::strcpy(info.localizedActionSetName, name);
  info.priority = priority;
  XrActionSet set = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateActionSet(instance_, &info, &set), XR_SUCCESS);
  return set;
}

// subactions is owned by this call and outlives xrCreateAction. An empty list passes a count of 0.
XrAction LoaderSessionTest::Action(XrActionSet set, const char* name, XrActionType type,
                                   std::vector<XrPath> subactions) {
  XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
  std::strcpy(info.actionName, name);
  std::strcpy(info.localizedActionName, name);
  info.actionType = type;
  info.countSubactionPaths = static_cast<uint32_t>(subactions.size());
  info.subactionPaths = subactions.data();
  XrAction action = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateAction(set, &info, &action), XR_SUCCESS);
  return action;
}

// Each (action, path text) pair becomes one suggested binding through Path, so a bad path shows up
// as a failed EXPECT plus a null path in the list. The result is returned rather than checked, so
// tests can expect errors.
XrResult LoaderSessionTest::Suggest(const char* profile, std::vector<std::pair<XrAction, const char*>> bindings) {
  std::vector<XrActionSuggestedBinding> list;
  for (auto& [action, path] : bindings) list.push_back({action, Path(path)});
  XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
  suggested.interactionProfile = Path(profile);
  suggested.countSuggestedBindings = static_cast<uint32_t>(list.size());
  suggested.suggestedBindings = list.data();
  return xrSuggestInteractionProfileBindings(instance_, &suggested);
}

XrResult LoaderSessionTest::Attach(std::vector<XrActionSet> sets) {
  XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
  attach.countActionSets = static_cast<uint32_t>(sets.size());
  attach.actionSets = sets.data();
  return xrAttachSessionActionSets(session_, &attach);
}

// An empty list passes an explicit null array with count 0 instead of an empty vector's data().
XrResult LoaderSessionTest::Sync(std::vector<XrActionSet> sets) {
  std::vector<XrActiveActionSet> active;
  for (XrActionSet set : sets) active.push_back({set, XR_NULL_PATH});
  XrActionsSyncInfo info{XR_TYPE_ACTIONS_SYNC_INFO};
  info.countActiveActionSets = static_cast<uint32_t>(active.size());
  info.activeActionSets = active.empty() ? nullptr : active.data();
  return xrSyncActions(session_, &info);
}

XrSpace LoaderSessionTest::ActionSpace(XrAction action, XrPath subaction) {
  XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
  info.action = action;
  info.subactionPath = subaction;
  info.poseInActionSpace = {{0, 0, 0, 1}, {0, 0, 0}};
  XrSpace space = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateActionSpace(session_, &info, &space), XR_SUCCESS);
  return space;
}

// The identity pose makes this space the STAGE origin itself.
XrSpace LoaderSessionTest::Stage() {
  XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
  info.poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}};
  XrSpace space = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateReferenceSpace(session_, &info, &space), XR_SUCCESS);
  return space;
}

XrSwapchain LoaderSessionTest::MakeSwapchain(uint32_t width, uint32_t height) {
  XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
  info.format = 80;  // BGRA8Unorm
  info.width = width;
  info.height = height;
  info.sampleCount = info.faceCount = info.mipCount = info.arraySize = 1;
  XrSwapchain swapchain = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateSwapchain(session_, &info, &swapchain), XR_SUCCESS);
  return swapchain;
}

// Acquire, wait and release must happen in this order. The infinite timeout means a runtime that
// never makes the image ready blocks the test.
void LoaderSessionTest::CycleImage(XrSwapchain swapchain) {
  uint32_t index = 0;
  EXPECT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  wait.timeout = XR_INFINITE_DURATION;
  EXPECT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS);
  EXPECT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
}

// Always asks for primary stereo. Tests that need another view configuration call xrBeginSession
// themselves.
void LoaderSessionTest::BeginSession() {
  XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
  begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  ASSERT_EQ(xrBeginSession(session_, &begin), XR_SUCCESS);
}

// &layer points at this function's own parameter, which lives until xrEndFrame returns, so it
// serves as a one-element layer array.
XrResult LoaderSessionTest::EndFrameWith(XrTime display, const XrCompositionLayerBaseHeader* layer) {
  XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
  end.displayTime = display;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.layerCount = layer != nullptr ? 1 : 0;
  end.layers = layer != nullptr ? &layer : nullptr;
  return xrEndFrame(session_, &end);
}

// Uses EXPECT so a failing call is recorded and the frame state is still returned for callers that
// read shouldRender or predictedDisplayTime.
XrFrameState LoaderSessionTest::RunFrame() {
  XrFrameState frame{XR_TYPE_FRAME_STATE};
  EXPECT_EQ(xrWaitFrame(session_, nullptr, &frame), XR_SUCCESS);
  EXPECT_EQ(xrBeginFrame(session_, nullptr), XR_SUCCESS);
  EXPECT_EQ(EndFrameWith(frame.predictedDisplayTime), XR_SUCCESS);
  return frame;
}

// Stops at FOCUSED or after 8 frames. Only the last polled state of each frame counts. For
// example, frame 1 may poll IDLE, READY, SYNCHRONIZED (state becomes SYNCHRONIZED), frame 2 polls
// VISIBLE and frame 3 polls FOCUSED, ending the loop.
void LoaderSessionTest::Focus() {
  BeginSession();
  XrSessionState state = XR_SESSION_STATE_UNKNOWN;
  for (int i = 0; i < 8 && state != XR_SESSION_STATE_FOCUSED; ++i) {
    RunFrame();
    for (XrSessionState s : PollStates()) state = s;
  }
  ASSERT_EQ(state, XR_SESSION_STATE_FOCUSED);
}

std::vector<XrSessionState> LoaderSessionTest::PollStates() {
  std::vector<XrSessionState> states;
  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  // The loop ends on the first result other than XR_SUCCESS, which is the case once the queue is
  // empty. Events of other types are dropped.
  while (xrPollEvent(instance_, &event) == XR_SUCCESS) {
    if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
      states.push_back(reinterpret_cast<XrEventDataSessionStateChanged*>(&event)->state);
    }
    // The buffer is reset before each poll because the previous event overwrote its type.
    event = XrEventDataBuffer{XR_TYPE_EVENT_DATA_BUFFER};
  }
  return states;
}

// Drains the whole queue, so session state changes queued alongside are lost to a later
// PollStates.
int LoaderSessionTest::PollEvents(XrStructureType type) {
  int count = 0;
  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  while (xrPollEvent(instance_, &event) == XR_SUCCESS) {
    if (event.type == type) ++count;
    event = XrEventDataBuffer{XR_TYPE_EVENT_DATA_BUFFER};
  }
  return count;
}

}  // namespace tavrel::testing
