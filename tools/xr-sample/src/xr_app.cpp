#include "xr_app.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_index_code.h"
#include "panel.h"
#include "pattern_kernel.h"

namespace xr_sample {
namespace {

// Names for the printed state walk; any other value prints as UNKNOWN.
const char* StateName(XrSessionState state) {
  switch (state) {
    case XR_SESSION_STATE_IDLE: return "IDLE";
    case XR_SESSION_STATE_READY: return "READY";
    case XR_SESSION_STATE_SYNCHRONIZED: return "SYNCHRONIZED";
    case XR_SESSION_STATE_VISIBLE: return "VISIBLE";
    case XR_SESSION_STATE_FOCUSED: return "FOCUSED";
    case XR_SESSION_STATE_STOPPING: return "STOPPING";
    case XR_SESSION_STATE_LOSS_PENDING: return "LOSS_PENDING";
    case XR_SESSION_STATE_EXITING: return "EXITING";
    default: return "UNKNOWN";
  }
}

// True only when all eleven pose and field-of-view numbers are finite; a NaN or infinity in any of
// them marks the whole view.
bool FiniteView(const XrView& view) {
  const float values[] = {view.pose.position.x,    view.pose.position.y,    view.pose.position.z,
                          view.pose.orientation.x, view.pose.orientation.y, view.pose.orientation.z,
                          view.pose.orientation.w, view.fov.angleLeft,      view.fov.angleRight,
                          view.fov.angleUp,        view.fov.angleDown};
  for (const float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

constexpr int64_t kColourFormat = 80;  // BGRA8Unorm
constexpr int64_t kDepthFormat = 252;  // Depth32Float

}  // namespace

XrApp::XrApp(Options options) : options_(options) {}

// Teardown nulls each handle it destroys, so running it here again after Run does nothing more.
XrApp::~XrApp() { Teardown(); }

// A failing result is printed with its code and latches failed_, which ends the loop in Run and
// makes the exit status 1.
bool XrApp::Check(XrResult result, const char* what) {
  if (XR_SUCCEEDED(result)) return true;
  std::fprintf(stderr, "xr-sample: %s failed: %d\n", what, static_cast<int>(result));
  failed_ = true;
  return false;
}

bool XrApp::CreateInstance() {
  // Set before xrCreateInstance, as the usage text ties the depth extension to this variable; an
  // existing value is overwritten.
  if (options_.depth) setenv("KEST_ENABLE_DEPTH_EXT", "1", 1);
  std::vector<const char*> extensions = {XR_KHR_METAL_ENABLE_EXTENSION_NAME};
  if (options_.depth) extensions.push_back(XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME);
  if (options_.cylinder) extensions.push_back(XR_KHR_COMPOSITION_LAYER_CYLINDER_EXTENSION_NAME);
  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  std::strncpy(info.applicationInfo.applicationName, "xr-sample", XR_MAX_APPLICATION_NAME_SIZE - 1);
  std::strncpy(info.applicationInfo.engineName, "quorvane-sample", XR_MAX_ENGINE_NAME_SIZE - 1);
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.enabledExtensionNames = extensions.data();
  if (!Check(xrCreateInstance(&info, &instance_), "xrCreateInstance")) return false;
  XrSystemGetInfo system_info{XR_TYPE_SYSTEM_GET_INFO};
  system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  if (!Check(xrGetSystem(instance_, &system_info, &system_), "xrGetSystem")) return false;
  uint32_t count = 0;
  // Asks for a single view configuration type and uses whichever one the runtime reports first.
  if (!Check(xrEnumerateViewConfigurations(instance_, system_, 1, &count, &view_type_), "xrEnumerateViewConfigurations")) {
    return false;
  }
  // There is room for two views; view_count_ receives how many exist, and the eye size comes from
  // the first view unless --size gave one.
  XrViewConfigurationView views[2] = {{XR_TYPE_VIEW_CONFIGURATION_VIEW}, {XR_TYPE_VIEW_CONFIGURATION_VIEW}};
  if (!Check(xrEnumerateViewConfigurationViews(instance_, system_, view_type_, 2, &view_count_, views),
             "xrEnumerateViewConfigurationViews")) {
    return false;
  }
  width_ = options_.width ? options_.width : views[0].recommendedImageRectWidth;
  height_ = options_.height ? options_.height : views[0].recommendedImageRectHeight;
  return true;
}

bool XrApp::CreateSession() {
  PFN_xrGetMetalGraphicsRequirementsKHR get_requirements = nullptr;
  if (!Check(xrGetInstanceProcAddr(instance_, "xrGetMetalGraphicsRequirementsKHR",
                                   reinterpret_cast<PFN_xrVoidFunction*>(&get_requirements)),
             "xrGetInstanceProcAddr(xrGetMetalGraphicsRequirementsKHR)")) {
    return false;
  }
  XrGraphicsRequirementsMetalKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_METAL_KHR};
  if (!Check(get_requirements(instance_, system_, &requirements), "xrGetMetalGraphicsRequirementsKHR")) return false;
  auto* device = static_cast<qv::gpu::Device*>(requirements.metalDevice);
  queue_ = qv::gpu::Ref<qv::gpu::CommandQueue>::Adopt(device->NewCommandQueue());
  queue_->SetLabel("xr-sample");
  // The kernel must be registered before NewLibrary can build a library that names it.
  RegisterPatternKernel();
  std::string error;
  auto library = qv::gpu::Ref<qv::gpu::Library>::Adopt(device->NewLibrary({kPatternKernelName}, &error));
  if (!library) {
    std::fprintf(stderr, "xr-sample: kernel library: %s\n", error.c_str());
    return false;
  }
  auto function = qv::gpu::Ref<qv::gpu::Function>::Adopt(library->NewFunction(kPatternKernelName));
  pipeline_ = qv::gpu::Ref<qv::gpu::ComputePipelineState>::Adopt(device->NewComputePipelineState(function.get(), &error));

  XrGraphicsBindingMetalKHR binding{XR_TYPE_GRAPHICS_BINDING_METAL_KHR};
  binding.commandQueue = queue_.get();
  XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
  info.next = &binding;
  info.systemId = system_;
  if (!Check(xrCreateSession(instance_, &info, &session_), "xrCreateSession")) return false;
  XrReferenceSpaceCreateInfo space_info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  space_info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
  space_info.poseInReferenceSpace.orientation.w = 1.0f;
  if (!Check(xrCreateReferenceSpace(session_, &space_info, &space_), "xrCreateReferenceSpace")) return false;
  // The VIEW space is needed only by the head-locked panel layers; without them, view_space_ stays
  // null.
  if (!options_.quad && !options_.cylinder) return true;
  space_info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
  return Check(xrCreateReferenceSpace(session_, &space_info, &view_space_), "xrCreateReferenceSpace(VIEW)");
}

// A width or height of zero means the per-eye size. On a failed create, the returned swapchain has
// a null handle and no images, and failed_ is already set, so CreateSwapchains reports the
// failure.
XrApp::EyeSwapchain XrApp::CreateSwapchain(int64_t format, uint32_t width, uint32_t height) {
  EyeSwapchain swapchain;
  XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
  info.usageFlags = format == kDepthFormat ? XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                           : XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
  info.format = format;
  info.sampleCount = 1;
  info.width = width ? width : width_;
  info.height = height ? height : height_;
  info.faceCount = 1;
  info.arraySize = 1;
  info.mipCount = 1;
  if (!Check(xrCreateSwapchain(session_, &info, &swapchain.handle), "xrCreateSwapchain")) return swapchain;
  uint32_t count = 0;
  Check(xrEnumerateSwapchainImages(swapchain.handle, 0, &count, nullptr), "xrEnumerateSwapchainImages");
  std::vector<XrSwapchainImageMetalKHR> images(count, {XR_TYPE_SWAPCHAIN_IMAGE_METAL_KHR});
  Check(xrEnumerateSwapchainImages(swapchain.handle, count, &count,
                                   reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
        "xrEnumerateSwapchainImages");
  // Kept in the runtime's order, so the index from xrAcquireSwapchainImage picks the texture
  // directly.
  for (const auto& image : images) swapchain.images.push_back(static_cast<qv::gpu::Texture*>(image.texture));
  return swapchain;
}

bool XrApp::CreateSwapchains() {
  for (uint32_t eye = 0; eye < view_count_; ++eye) {
    // colour_ and depth_ are filled in eye order, so RunFrame indexes both by eye.
    colour_.push_back(CreateSwapchain(kColourFormat));
    if (options_.depth) depth_.push_back(CreateSwapchain(kDepthFormat));
  }
  if (options_.quad || options_.cylinder) {
    panel_ = CreateSwapchain(kColourFormat, kPanelWidth, kPanelHeight);
    // One clear flag per panel image, so RenderPanel draws each image the first time it is
    // acquired.
    panel_drawn_.assign(panel_.images.size(), false);
  }
  return !failed_;
}

// The panel never changes, so each swapchain image is drawn on the CPU once, on its first
// acquisition; later frames only acquire, wait and release it. Texels are stored blue, green, red,
// alpha to match the BGRA colour format.
bool XrApp::RenderPanel() {
  uint32_t index = 0;
  if (!Check(xrAcquireSwapchainImage(panel_.handle, nullptr, &index), "xrAcquireSwapchainImage(panel)")) return false;
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  wait.timeout = XR_INFINITE_DURATION;
  if (!Check(xrWaitSwapchainImage(panel_.handle, &wait), "xrWaitSwapchainImage(panel)")) return false;
  if (!panel_drawn_[index]) {
    panel_drawn_[index] = true;
    qv::gpu::Texture* texture = panel_.images[index];
    for (uint32_t y = 0; y < kPanelHeight; ++y) {
      uint8_t* row = texture->Row(y);
      for (uint32_t x = 0; x < kPanelWidth; ++x) {
        const PanelTexel t = PanelTexelAt(x, y);
        const uint8_t bgra[4] = {t.b, t.g, t.r, t.a};
        std::memcpy(row + 4 * x, bgra, 4);
      }
    }
  }
  return Check(xrReleaseSwapchainImage(panel_.handle, nullptr), "xrReleaseSwapchainImage(panel)");
}

// Prints an eye's tangents only when its located field of view differs from the one last printed.
// The fixed field of view is never passed here, and this runs only when a panel is shown.
void XrApp::NoteFov(const XrView* views) {
  for (uint32_t eye = 0; eye < view_count_ && eye < 2; ++eye) {
    const XrFovf& f = views[eye].fov;
    const XrFovf& p = printed_fov_[eye];
    if (f.angleLeft == p.angleLeft && f.angleRight == p.angleRight && f.angleUp == p.angleUp &&
        f.angleDown == p.angleDown) {
      continue;
    }
    printed_fov_[eye] = f;
    std::printf("xr-sample: eye %u fov tangents %.6f %.6f %.6f %.6f\n", eye, std::tan(f.angleLeft),
                std::tan(f.angleRight), std::tan(f.angleUp), std::tan(f.angleDown));
  }
}

// Every state is recorded for the walk checked in Summarise. READY begins the session, and
// running_ follows whether that succeeded. STOPPING ends the session and stops frames. EXITING
// ends the loop in Run.
void XrApp::HandleStateChange(XrSessionState state) {
  state_ = state;
  states_.push_back(state);
  if (!options_.quiet) std::printf("xr-sample: state %s\n", StateName(state));
  if (state == XR_SESSION_STATE_READY) {
    XrSessionBeginInfo info{XR_TYPE_SESSION_BEGIN_INFO};
    info.primaryViewConfigurationType = view_type_;
    running_ = Check(xrBeginSession(session_, &info), "xrBeginSession");
  } else if (state == XR_SESSION_STATE_STOPPING) {
    Check(xrEndSession(session_), "xrEndSession");
    running_ = false;
  } else if (state == XR_SESSION_STATE_EXITING) {
    exiting_ = true;
  }
}

void XrApp::PollEvents() {
  for (;;) {
    XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
    // Drains the queue: any result other than XR_SUCCESS, including no event waiting, ends this
    // poll.
    if (xrPollEvent(instance_, &event) != XR_SUCCESS) return;
    if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
      // The buffer's type shows it holds a state change, so it is read through that struct; other
      // events are dropped.
      HandleStateChange(reinterpret_cast<XrEventDataSessionStateChanged*>(&event)->state);
    }
  }
}

// Acquires and waits for an image, encodes one dispatch of the pattern kernel into it, and
// commits. With --check, the colour image is decoded once the GPU is done and compared with
// frame_index; depth images are never decoded.
bool XrApp::RenderEye(EyeSwapchain& swapchain, uint32_t eye, bool depth, uint32_t frame_index,
                      uint32_t* image_index) {
  if (!Check(xrAcquireSwapchainImage(swapchain.handle, nullptr, image_index), "xrAcquireSwapchainImage")) return false;
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  wait.timeout = XR_INFINITE_DURATION;
  if (!Check(xrWaitSwapchainImage(swapchain.handle, &wait), "xrWaitSwapchainImage")) return false;
  qv::gpu::Texture* texture = swapchain.images[*image_index];
  auto buffer = qv::gpu::Ref<qv::gpu::CommandBuffer>::Adopt(queue_->NewCommandBuffer());
  qv::gpu::ComputeCommandEncoder* encoder = buffer->NewComputeCommandEncoder();
  PatternParameters params{frame_index, eye, depth ? 1u : 0u};
  encoder->SetComputePipelineState(pipeline_.get());
  encoder->SetTexture(texture, 0);
  encoder->SetBytes(&params, sizeof(params), 0);
  constexpr uint32_t kRowsPerGroup = 64;
  // One threadgroup per 64 rows, rounded up: a height of 1000 gives 16 groups, and the kernel
  // clips the last group to rows 960 to 999.
  encoder->DispatchThreadgroups({1, (height_ + kRowsPerGroup - 1) / kRowsPerGroup, 1}, {1, kRowsPerGroup, 1});
  encoder->EndEncoding();
  buffer->Commit();
  // Kept so that RunFrame waits for it before starting the next frame.
  last_render_ = buffer;
  if (options_.check && !depth) {
    // The pixels must be drawn before they can be read back.
    buffer->WaitUntilCompleted();
    ++decodes_;
    uint32_t decoded = DecodeFrameIndex(*texture, 0);
    if (decoded != frame_index) {
      ++decode_failures_;
      std::fprintf(stderr, "xr-sample: frame %u decoded as %u\n", frame_index, decoded);
    }
  }
  return Check(xrReleaseSwapchainImage(swapchain.handle, nullptr), "xrReleaseSwapchainImage");
}

bool XrApp::RunFrame() {
  // One frame in flight, as a real application keeps its GPU: the next frame
  // starts once the last one is drawn, so work cannot pile up in the queue
  // when drawing takes longer than a display period.
  if (last_render_) {
    last_render_->WaitUntilCompleted();
    last_render_.reset();
  }
  XrFrameState frame_state{XR_TYPE_FRAME_STATE};
  if (!Check(xrWaitFrame(session_, nullptr, &frame_state), "xrWaitFrame")) return false;
  if (!Check(xrBeginFrame(session_, nullptr), "xrBeginFrame")) return false;
  // The runtime numbers frames by xrBeginFrame from 1; drawing the same
  // number lets a receiver match each picture with its metadata.
  const uint32_t frame_id = ++frames_begun_;
  // Zero means not yet set; the first and latest predicted display times give the mean period in
  // Summarise.
  if (first_display_time_ == 0) first_display_time_ = frame_state.predictedDisplayTime;
  last_display_time_ = frame_state.predictedDisplayTime;

  XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
  locate.viewConfigurationType = view_type_;
  locate.displayTime = frame_state.predictedDisplayTime;
  locate.space = space_;
  XrViewState view_state{XR_TYPE_VIEW_STATE};
  XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
  uint32_t located = 0;
  if (!Check(xrLocateViews(session_, &locate, &view_state, 2, &located, views), "xrLocateViews")) return false;
  // Views are checked for finite numbers only when the runtime flags position or orientation as
  // valid.
  if (view_state.viewStateFlags & (XR_VIEW_STATE_POSITION_VALID_BIT | XR_VIEW_STATE_ORIENTATION_VALID_BIT))
    for (uint32_t eye = 0; eye < located && eye < 2; ++eye)
      if (!FiniteView(views[eye])) ++non_finite_views_;

  // Both vectors are sized once and never grown, so the next pointers into depth_info stay valid
  // until xrEndFrame.
  std::vector<XrCompositionLayerProjectionView> projection(view_count_, {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW});
  std::vector<XrCompositionLayerDepthInfoKHR> depth_info(view_count_, {XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR});
  // When the runtime says not to render, no eye is drawn, and the frame ends with no layers.
  const bool render = frame_state.shouldRender == XR_TRUE;
  for (uint32_t eye = 0; render && eye < view_count_; ++eye) {
    uint32_t index = 0;
    if (!RenderEye(colour_[eye], eye, false, frame_id, &index)) return false;
    projection[eye].pose = views[eye].pose;
    projection[eye].fov = views[eye].fov;
    // For the first --fixed-fov-seconds after Run started, the located field of view is replaced
    // by 0.8 rad to each side, with left and down negative.
    if (qv::gpu::HostTimeSeconds() - start_seconds_ < options_.fixed_fov_seconds) {
      projection[eye].fov = {-kFixedFovTangentAngle, kFixedFovTangentAngle, kFixedFovTangentAngle,
                             -kFixedFovTangentAngle};
    }
    projection[eye].subImage.swapchain = colour_[eye].handle;
    projection[eye].subImage.imageRect = {{0, 0}, {static_cast<int32_t>(width_), static_cast<int32_t>(height_)}};
    if (options_.depth) {
      if (!RenderEye(depth_[eye], eye, true, frame_id, &index)) return false;
      depth_info[eye].subImage.swapchain = depth_[eye].handle;
      depth_info[eye].subImage.imageRect = projection[eye].subImage.imageRect;
      // Depth values span 0 to 1 and map to a near plane at 0.1 m and a far plane at 100 m.
      depth_info[eye].minDepth = 0.0f;
      depth_info[eye].maxDepth = 1.0f;
      depth_info[eye].nearZ = 0.1f;
      depth_info[eye].farZ = 100.0f;
      projection[eye].next = &depth_info[eye];
    }
  }
  XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  layer.space = space_;
  layer.viewCount = view_count_;
  layer.views = projection.data();
  std::vector<const XrCompositionLayerBaseHeader*> layers = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
  // The panel over the scene, head-locked, its colours not premultiplied.
  const bool both = options_.quad && options_.cylinder;
  const XrCompositionLayerFlags panel_flags =
      XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT | XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;
  const XrSwapchainSubImage panel_image{panel_.handle, {{0, 0}, {kPanelWidth, kPanelHeight}}, 0};
  float tilt[4];
  PanelTilt(tilt);
  XrCompositionLayerQuad quad{XR_TYPE_COMPOSITION_LAYER_QUAD};
  quad.layerFlags = panel_flags;
  quad.space = view_space_;
  quad.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
  quad.subImage = panel_image;
  // The quad sits 1.5 m ahead along -Z in the VIEW space, tilted, and is raised by 0.3 m when the
  // cylinder is shown too.
  quad.pose = {{tilt[0], tilt[1], tilt[2], tilt[3]}, {0, both ? kPanelStackOffset : 0.0f, -kPanelDistance}};
  quad.size = {kPanelMetresWide, kPanelMetresHigh};
  // The cylinder's axis runs through the head; its arc is as long as the quad is wide.
  XrCompositionLayerCylinderKHR cylinder{XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR};
  cylinder.layerFlags = panel_flags;
  cylinder.space = view_space_;
  cylinder.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
  cylinder.subImage = panel_image;
  // The cylinder is centred on the head and lowered by 0.3 m when the quad is shown too.
  cylinder.pose = {{tilt[0], tilt[1], tilt[2], tilt[3]}, {0, both ? -kPanelStackOffset : 0.0f, 0}};
  cylinder.radius = kPanelDistance;
  // A central angle of 0.8/1.5 ≈ 0.533 rad at radius 1.5 gives an arc of 0.8 m, and an aspect
  // ratio of 0.8/0.4 = 2 makes it 0.4 m high, the quad's size.
  cylinder.centralAngle = kPanelMetresWide / kPanelDistance;
  cylinder.aspectRatio = kPanelMetresWide / kPanelMetresHigh;
  if (render && (options_.quad || options_.cylinder)) {
    if (!RenderPanel()) return false;
    NoteFov(views);
    if (options_.quad) layers.push_back(reinterpret_cast<XrCompositionLayerBaseHeader*>(&quad));
    if (options_.cylinder) layers.push_back(reinterpret_cast<XrCompositionLayerBaseHeader*>(&cylinder));
  }
  XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
  end.displayTime = frame_state.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  // A frame that was not rendered is still ended, with no layers.
  end.layerCount = render ? static_cast<uint32_t>(layers.size()) : 0;
  end.layers = layers.data();
  if (!Check(xrEndFrame(session_, &end), "xrEndFrame")) return false;
  // Only rendered frames count toward --frames and the summary.
  if (render) ++frames_submitted_;
  return true;
}

int XrApp::Run() {
  start_seconds_ = qv::gpu::HostTimeSeconds();
  // Setup runs in order and stops at the first failure; each step uses handles from the one
  // before.
  if (!CreateInstance() || !CreateSession() || !CreateSwapchains()) {
    Teardown();
    return 1;
  }
  while (!exiting_ && !failed_) {
    PollEvents();
    if (exiting_ || failed_) break;
    // Until READY has begun the session, the loop only polls events.
    if (!running_) continue;
    bool frames_done = options_.frames > 0 && frames_submitted_ >= options_.frames;
    bool time_done = options_.seconds > 0 && qv::gpu::HostTimeSeconds() - start_seconds_ >= options_.seconds;
    // The exit is requested once; the loop keeps polling so the runtime can walk the session
    // through STOPPING to EXITING.
    if (!exit_requested_ && (frames_done || time_done)) {
      exit_requested_ = true;
      Check(xrRequestExitSession(session_), "xrRequestExitSession");
      continue;
    }
    if (state_ == XR_SESSION_STATE_STOPPING) continue;
    if (!RunFrame()) break;
  }
  Teardown();
  return Summarise();
}

// Swapchains and spaces are destroyed before the session, and the session before the instance;
// every handle is nulled and the GPU objects are released, so a second call does nothing.
void XrApp::Teardown() {
  if (panel_.handle != XR_NULL_HANDLE) xrDestroySwapchain(panel_.handle);
  panel_ = {};
  if (view_space_ != XR_NULL_HANDLE) xrDestroySpace(view_space_);
  view_space_ = XR_NULL_HANDLE;
  for (auto* list : {&colour_, &depth_}) {
    for (EyeSwapchain& swapchain : *list) {
      if (swapchain.handle != XR_NULL_HANDLE) xrDestroySwapchain(swapchain.handle);
    }
    list->clear();
  }
  if (space_ != XR_NULL_HANDLE) xrDestroySpace(space_);
  space_ = XR_NULL_HANDLE;
  if (session_ != XR_NULL_HANDLE) xrDestroySession(session_);
  session_ = XR_NULL_HANDLE;
  if (instance_ != XR_NULL_HANDLE) xrDestroyInstance(instance_);
  instance_ = XR_NULL_HANDLE;
  pipeline_.reset();
  queue_.reset();
}

int XrApp::Summarise() {
  // The full walk from IDLE up through FOCUSED and back down to EXITING, which a run must show
  // state by state.
  static const XrSessionState kExpected[] = {
      XR_SESSION_STATE_IDLE,    XR_SESSION_STATE_READY, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
      XR_SESSION_STATE_FOCUSED, XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING,
      XR_SESSION_STATE_IDLE,    XR_SESSION_STATE_EXITING};
  std::string walk;
  for (XrSessionState state : states_) walk += std::string(walk.empty() ? "" : " ") + StateName(state);
  // The walk passes only on an exact match of length and order.
  bool walk_ok = states_.size() == std::size(kExpected) && std::equal(states_.begin(), states_.end(), kExpected);
  double seconds = qv::gpu::HostTimeSeconds() - start_seconds_;
  // Display times are in nanoseconds, spread over frames_submitted_ - 1 intervals; 91 frames
  // across 1,500,000,000 ns gives 1.5e9/1e6/90 ≈ 16.667 ms.
  double mean_period_ms = frames_submitted_ > 1
                              ? (last_display_time_ - first_display_time_) / 1e6 / (frames_submitted_ - 1)
                              : 0.0;
  std::printf("xr-sample: states %s\n", walk.c_str());
  std::printf("xr-sample: frames %u in %.2f s, mean display period %.3f ms, %ux%u per eye%s\n", frames_submitted_,
              seconds, mean_period_ms, width_, height_, options_.depth ? " with depth" : "");
  std::printf("xr-sample: views located valid but not finite: %u\n", non_finite_views_);
  if (options_.check) {
    std::printf("xr-sample: check state walk %s, frame codes %u/%u decoded correctly\n", walk_ok ? "ok" : "WRONG",
                decodes_ - decode_failures_, decodes_);
    // With --check, the run also fails when no frame code was decoded at all.
    if (!walk_ok || decode_failures_ != 0 || decodes_ == 0 || failed_) return 1;
  }
  // Views flagged valid but not finite fail the run even without --check.
  return failed_ || non_finite_views_ != 0 ? 1 : 0;
}

}  // namespace xr_sample
