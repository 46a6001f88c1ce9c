/*
 * A test fixture that drives the runtime through its own entry points, looked up by name and
 * cached once in a static table. SetUp installs a streaming bridge factory whose bridges all
 * report into one shared record that the test holds, and makes a command queue on the default GPU
 * device. TearDown destroys the instance, then clears that record and the factory before the queue
 * goes. The helpers build on each other in order: CreateInstance fills instance_ and system_,
 * CreateSession needs those plus queue_, and the session, swapchain and frame helpers need
 * session_.
 */
#include "frame_test_fixture.h"

#include <cstring>

#include "entry/dispatch_table.h"
#include "entry/object_store.h"
#include "entry/runtime.h"

namespace tavrel::testing {
namespace {

// The lookup passes a null instance and ignores its result, so a name the runtime does not know
// leaves function null and yields a null typed pointer.
template <typename Fn>
Fn Resolve(const char* name) {
  PFN_xrVoidFunction function = nullptr;
  TavGetInstanceProcAddr(XR_NULL_HANDLE, name, &function);
  return reinterpret_cast<Fn>(function);
}

}  // namespace

const XrFunctions& Xr() {
  // The static is built on the first call and shared by every later call. The macro pastes one
  // name three ways; for example, QV_RESOLVE(WaitFrame) becomes f.WaitFrame =
  // Resolve<PFN_xrWaitFrame>("xrWaitFrame").
  static const XrFunctions functions = [] {
    XrFunctions f{};
#define QV_RESOLVE(name) f.name = Resolve<PFN_xr##name>("xr" #name)
    QV_RESOLVE(CreateInstance);
    QV_RESOLVE(DestroyInstance);
    QV_RESOLVE(GetSystem);
    QV_RESOLVE(PollEvent);
    QV_RESOLVE(GetMetalGraphicsRequirementsKHR);
    QV_RESOLVE(CreateSession);
    QV_RESOLVE(DestroySession);
    QV_RESOLVE(BeginSession);
    QV_RESOLVE(EndSession);
    QV_RESOLVE(RequestExitSession);
    QV_RESOLVE(WaitFrame);
    QV_RESOLVE(BeginFrame);
    QV_RESOLVE(EndFrame);
    QV_RESOLVE(LocateViews);
    QV_RESOLVE(EnumerateSwapchainFormats);
    QV_RESOLVE(CreateSwapchain);
    QV_RESOLVE(DestroySwapchain);
    QV_RESOLVE(EnumerateSwapchainImages);
    QV_RESOLVE(AcquireSwapchainImage);
    QV_RESOLVE(WaitSwapchainImage);
    QV_RESOLVE(ReleaseSwapchainImage);
    QV_RESOLVE(CreateReferenceSpace);
    QV_RESOLVE(DestroySpace);
    QV_RESOLVE(LocateSpace);
    QV_RESOLVE(EnumerateReferenceSpaces);
    QV_RESOLVE(GetReferenceSpaceBoundsRect);
#undef QV_RESOLVE
    return f;
  }();
  return functions;
}

void FrameLoopTest::SetUp() {
  bridge_ = std::make_shared<FakeStreamingBridge::Shared>();
  // The lambda holds its own copy of the shared pointer, so every bridge made for any session in
  // this test writes into the same record the test reads through bridge_.
  SetStreamingBridgeFactory(
      [shared = bridge_](const GraphicsContext&) { return std::make_unique<FakeStreamingBridge>(shared); });
  // This queue is the one CreateSession binds to the session.
  queue_ = qv::gpu::Ref<qv::gpu::CommandQueue>::Adopt(qv::gpu::DefaultDevice()->NewCommandQueue());
}

void FrameLoopTest::TearDown() {
  if (instance_ != XR_NULL_HANDLE) Xr().DestroyInstance(instance_);
  instance_ = XR_NULL_HANDLE;
  // Frames held by the fake bridge return their slots before the queue goes.
  bridge_->frames.clear();
  SetStreamingBridgeFactory(nullptr);
  queue_.reset();
}

void FrameLoopTest::CreateInstance(XrVersion api, bool query_requirements) {
  // The Metal extension is needed because CreateSession chains a Metal graphics binding and the
  // requirements query below belongs to it.
  const char* extensions[] = {"XR_KHR_metal_enable"};
  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  std::strcpy(info.applicationInfo.applicationName, "frame-loop-test");
  info.applicationInfo.apiVersion = api;
  info.enabledExtensionCount = 1;
  info.enabledExtensionNames = extensions;
  ASSERT_EQ(Xr().CreateInstance(&info, &instance_), XR_SUCCESS);
  XrSystemGetInfo system_info{XR_TYPE_SYSTEM_GET_INFO};
  system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  ASSERT_EQ(Xr().GetSystem(instance_, &system_info, &system_), XR_SUCCESS);
  // Passing false lets a test create a session without first making the requirements query.
  if (query_requirements) {
    XrGraphicsRequirementsMetalKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_METAL_KHR};
    ASSERT_EQ(Xr().GetMetalGraphicsRequirementsKHR(instance_, system_, &requirements), XR_SUCCESS);
    // The runtime must report the same device that the fixture's queue was made on.
    ASSERT_EQ(requirements.metalDevice, qv::gpu::DefaultDevice());
  }
}

// Returns the result instead of asserting, so tests can expect a failure.
XrResult FrameLoopTest::CreateSession() {
  XrGraphicsBindingMetalKHR binding{XR_TYPE_GRAPHICS_BINDING_METAL_KHR};
  binding.commandQueue = queue_.get();
  XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
  info.next = &binding;
  info.systemId = system_;
  return Xr().CreateSession(instance_, &info, &session_);
}

void FrameLoopTest::BeginSession() {
  XrSessionBeginInfo info{XR_TYPE_SESSION_BEGIN_INFO};
  info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  ASSERT_EQ(Xr().BeginSession(session_, &info), XR_SUCCESS);
}

XrSwapchain FrameLoopTest::MakeSwapchain(uint32_t width, uint32_t height, int64_t format, uint32_t array_size,
                                         XrSwapchainCreateFlags flags) {
  XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
  info.createFlags = flags;
  info.format = format;
  info.width = width;
  info.height = height;
  info.sampleCount = info.faceCount = info.mipCount = 1;
  info.arraySize = array_size;
  XrSwapchain swapchain = XR_NULL_HANDLE;
  // EXPECT rather than ASSERT, because gtest's ASSERT only works in functions returning void; on
  // failure the null handle comes back.
  EXPECT_EQ(Xr().CreateSwapchain(session_, &info, &swapchain), XR_SUCCESS);
  return swapchain;
}

XrSpace FrameLoopTest::MakeSpace(XrReferenceSpaceType type, XrPosef offset) {
  XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  info.referenceSpaceType = type;
  info.poseInReferenceSpace = offset;
  XrSpace space = XR_NULL_HANDLE;
  EXPECT_EQ(Xr().CreateReferenceSpace(session_, &info, &space), XR_SUCCESS);
  return space;
}

XrResult FrameLoopTest::CycleImage(XrSwapchain swapchain) {
  uint32_t index = 0;
  // The image index is not used; the first failing call's result is returned, otherwise the
  // release's.
  if (XrResult r = Xr().AcquireSwapchainImage(swapchain, nullptr, &index); XR_FAILED(r)) return r;
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  wait.timeout = XR_INFINITE_DURATION;
  if (XrResult r = Xr().WaitSwapchainImage(swapchain, &wait); XR_FAILED(r)) return r;
  return Xr().ReleaseSwapchainImage(swapchain, nullptr);
}

XrTime FrameLoopTest::WaitAndBegin() {
  XrFrameState state{XR_TYPE_FRAME_STATE};
  // Both calls are checked with EXPECT so the predicted time is still returned when one fails.
  EXPECT_EQ(Xr().WaitFrame(session_, nullptr, &state), XR_SUCCESS);
  EXPECT_EQ(Xr().BeginFrame(session_, nullptr), XR_SUCCESS);
  return state.predictedDisplayTime;
}

void FrameLoopTest::Locate(XrTime display_time, XrSpace space, XrView views[2]) {
  XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
  info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  info.displayTime = display_time;
  info.space = space;
  XrViewState state{XR_TYPE_VIEW_STATE};
  uint32_t count = 0;
  // Each view's type is set before the call; views must have room for two entries.
  views[0] = {XR_TYPE_VIEW};
  views[1] = {XR_TYPE_VIEW};
  ASSERT_EQ(Xr().LocateViews(session_, &info, &state, 2, &count, views), XR_SUCCESS);
}

XrResult FrameLoopTest::EndProjection(XrTime display_time, XrSwapchain left, XrSwapchain right,
                                      const XrView views[2], uint32_t array_index_left, uint32_t array_index_right) {
  // One LOCAL space is made lazily and reused for every later frame.
  if (layer_space_ == XR_NULL_HANDLE) layer_space_ = MakeSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
  XrSpace space = layer_space_;
  Swapchain* l = Runtime::FromHandle<Swapchain>(left);
  Swapchain* r = Runtime::FromHandle<Swapchain>(right);
  XrCompositionLayerProjectionView projection[2] = {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                    {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
  XrSwapchain chains[2] = {left, right};
  Swapchain* objects[2] = {l, r};
  uint32_t indices[2] = {array_index_left, array_index_right};
  for (int eye = 0; eye < 2; ++eye) {
    projection[eye].pose = views[eye].pose;
    projection[eye].fov = views[eye].fov;
    projection[eye].subImage.swapchain = chains[eye];
    projection[eye].subImage.imageArrayIndex = indices[eye];
    // A handle that resolves to no swapchain object falls back to a 16 by 16 rect, so tests can
    // submit handles the runtime rejects; for example, a real 1024 by 1024 left chain and an
    // unknown right one give rects {0,0,1024,1024} and {0,0,16,16}.
    int32_t w = objects[eye] ? static_cast<int32_t>(objects[eye]->Width()) : 16;
    int32_t h = objects[eye] ? static_cast<int32_t>(objects[eye]->Height()) : 16;
    projection[eye].subImage.imageRect = {{0, 0}, {w, h}};
  }
  XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  layer.space = space;
  layer.viewCount = 2;
  layer.views = projection;
  const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
  XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
  end.displayTime = display_time;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.layerCount = 1;
  end.layers = layers;
  return Xr().EndFrame(session_, &end);
}

std::vector<XrSessionState> FrameLoopTest::DrainStates() {
  std::vector<XrSessionState> states;
  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  // Polling stops at the first result other than XR_SUCCESS, such as XR_EVENT_UNAVAILABLE; events
  // of other types are dropped.
  while (Xr().PollEvent(instance_, &event) == XR_SUCCESS) {
    if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
      states.push_back(reinterpret_cast<XrEventDataSessionStateChanged*>(&event)->state);
    }
    // The runtime writes the event's own type into the buffer, so the type must be reset to the
    // buffer type before the next poll.
    event = {XR_TYPE_EVENT_DATA_BUFFER};
  }
  return states;
}

// Gives tests the runtime's object behind session_ so they can inspect its internal state.
Session* FrameLoopTest::SessionObject() const { return Runtime::FromHandle<Session>(session_); }

}  // namespace tavrel::testing
