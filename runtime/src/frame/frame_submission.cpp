// xrEndFrame of the frame loop: layer validation, the stream gate, frame
// association and the hand-off to streaming.
#include "frame/frame_loop.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cmath>

#include "config/frame_diag_writer.h"
#include "config/config.h"
#include "entry/runtime.h"
#include "config/diag_log.h"
#include "frame/end_frame_diagnostics.h"
#include "config/env_reading.h"
#include "frame/frame_phase_stats.h"
#include "frame/in_flight_gate.h"
#include "frame/layer_sources.h"
#include "input/pose_age_meter.h"
#include "frame/submission_settings.h"
#include "input/pose_time_scope.h"
#include "instance/instance.h"
#include "instance/view_configuration.h"
#include "spaces/space.h"
#include "spaces/pose_math.h"
#include "swapchain/snapshot_copy_timing.h"
#include "swapchain/swapchain.h"

#include <qv/gpu/host_time.h>

#include "quorvane/tunables.h"

namespace tavrel {
namespace {

// A frame with more layers than this is refused with the layer limit error before any layer is
// read.
constexpr uint32_t kMaxLayers = 16;
// Tolerance passed to IsValidPose for every layer pose and view pose.
constexpr float kPoseTolerance = 0.01f;
// Largest difference in radians, per angle, at which two fields of view still count as the same.
// It is used both for logging fov changes and for matching the streaming fov.
constexpr float kFovTolerance = 0.005f;

constexpr const char* kCylinderExtension = "XR_KHR_composition_layer_cylinder";
// The central angle must stay strictly below this, so a full circle is refused.
constexpr float kTwoPi = 6.28318530717958647692f;

// The cylinder's own numbers: a non-negative radius (zero or infinity for
// one at infinity), a central angle in [0, 2 pi), a positive aspect ratio
// and an eye the stereo view has.
XrResult CheckCylinderShape(const XrCompositionLayerCylinderKHR& cylinder) {
  if (std::isnan(cylinder.radius) || cylinder.radius < 0) return XR_ERROR_VALIDATION_FAILURE;
  // Unlike the radius, the angle must be finite.
  if (!std::isfinite(cylinder.centralAngle) || cylinder.centralAngle < 0 || cylinder.centralAngle >= kTwoPi) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  if (!std::isfinite(cylinder.aspectRatio) || cylinder.aspectRatio <= 0) return XR_ERROR_VALIDATION_FAILURE;
  if (cylinder.eyeVisibility != XR_EYE_VISIBILITY_BOTH && cylinder.eyeVisibility != XR_EYE_VISIBILITY_LEFT &&
      cylinder.eyeVisibility != XR_EYE_VISIBILITY_RIGHT) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  return XR_SUCCESS;
}

// The swapchain of a validated sub-image.
Swapchain* SwapchainOf(const XrSwapchainSubImage& sub_image) {
  // AddLayerSources dereferences the result without a null check. It relies on EndFrame having
  // validated every layer before it runs.
  return Runtime::FromHandle<Swapchain>(sub_image.swapchain);
}

bool IsFiniteFov(const XrFovf& fov) {
  return std::isfinite(fov.angleLeft) && std::isfinite(fov.angleRight) && std::isfinite(fov.angleUp) &&
         std::isfinite(fov.angleDown);
}

bool FovDiffers(const XrFovf& a, const XrFovf& b) {
  // A single angle off by more than the tolerance makes the whole field of view differ.
  return std::fabs(a.angleLeft - b.angleLeft) > kFovTolerance || std::fabs(a.angleRight - b.angleRight) > kFovTolerance ||
         std::fabs(a.angleUp - b.angleUp) > kFovTolerance || std::fabs(a.angleDown - b.angleDown) > kFovTolerance;
}

const XrCompositionLayerDepthInfoKHR* FindDepthInfo(const XrCompositionLayerProjectionView& view) {
  // Walks the view's next chain and returns the first depth-info struct, skipping any other
  // chained structs.
  for (auto* item = static_cast<const XrBaseInStructure*>(view.next); item != nullptr; item = item->next) {
    if (item->type == XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR) {
      return reinterpret_cast<const XrCompositionLayerDepthInfoKHR*>(item);
    }
  }
  return nullptr;
}

void LogDepthInfoOnce(const XrCompositionLayerDepthInfoKHR* depth) {
  // Two separate once-flags: the absence of depth and the first depth seen are each logged at most
  // once per process.
  static std::atomic<bool> seen{false};
  static std::atomic<bool> absent_logged{false};
  if (depth == nullptr) {
    if (!absent_logged.exchange(true)) {
      const char* value = qv::tunables::Text("KEST_ENABLE_DEPTH_EXT");
      spdlog::info("[Server] kest-9b-depthgate: no depth layer chained on projection view (KEST_ENABLE_DEPTH_EXT={}). "
                   "UE is NOT submitting depth — 2b needs a UE-side change or stays on the 9-i heuristic.",
                   value ? value : "unset");
    }
    return;
  }
  if (seen.exchange(true)) return;
  // The smaller of nearZ and farZ is taken, so reversed Z, where nearZ is the larger, still gives
  // the near clip. The ratio compares it with a 0.10 m constant and is -1 when the near clip is at
  // or below 1e-6.
  float near_clip = std::min(depth->nearZ, depth->farZ);
  float ratio = near_clip <= 1e-6f ? -1.0f : 0.10f / near_clip;
  kest::DiagLog("kest-D55-nearz",
                fmt::format("UE SUBMITS DEPTH — nearZ={:.4g} farZ={:.4g} minDepth={:.3f} maxDepth={:.3f} rect={}x{} | "
                            "{} → nearClip={:.4f}m, so Z = {:.4f}/d | client uses depthNearM=0.10 → ratio={:.3f} {}",
                            depth->nearZ, depth->farZ, depth->minDepth, depth->maxDepth,
                            depth->subImage.imageRect.extent.width, depth->subImage.imageRect.extent.height,
                            depth->nearZ > depth->farZ ? "REVERSED-Z (nearZ>farZ, infinite far)" : "forward-Z",
                            near_clip, near_clip, ratio,
                            std::fabs(ratio - 1.0f) > 0.02f
                                ? "<<< MISMATCH — the client's metric depth is off by this factor"
                                : "(match — the constant is verified, not assumed)"));
}

// The ages of the last frame calls and the GPU copies, for a long gap
// between two xrEndFrame entries.
EndFrameDiagnostics::GapContext GapContextNow() {
  // The stamps are read one by one without a lock, so they may come from different frames.
  const FramePhaseStats& phases = ProcessFramePhaseStats();
  EndFrameDiagnostics::GapContext context;
  context.wait_exit = phases.LastExit(FramePhase::Wait);
  context.begin_entry = phases.LastEntry(FramePhase::Begin);
  context.last_wait = phases.LastEntry(FramePhase::Wait);
  context.last_begin = context.begin_entry;
  context.last_locate = phases.LastEntry(FramePhase::Locate);
  context.last_acquire = phases.LastEntry(FramePhase::Acquire);
  context.last_image_wait = phases.LastEntry(FramePhase::ImageWait);
  context.last_release = phases.LastEntry(FramePhase::Release);
  // The GPU ages are measured at the current host time in seconds.
  MetalGpuSnapshot gpu = KestGetMetalGpuSnapshot(qv::gpu::HostTimeSeconds());
  context.gpu_commit_age_ms = gpu.last_commit_age_ms;
  context.gpu_done_age_ms = gpu.last_done_age_ms;
  context.gpu_sched_ms = gpu.last_sched_ms;
  context.gpu_span_ms = gpu.last_span_ms;
  context.blits_in_flight = gpu.in_flight;
  context.blits_in_flight_max = gpu.in_flight_max;
  return context;
}

// The interval between xrEndFrame entries: a warning for a long gap and the
// once-a-second summary.
void NoteEndFrameEntry(int64_t now, int64_t encoder_paced_period) {
  EndFrameDiagnostics& diagnostics = ProcessEndFrameDiagnostics();
  // Every entry is recorded. What counts as a long gap depends on the encoder-paced period passed
  // in.
  if (int64_t gap = diagnostics.NoteEndEntry(now); EndFrameDiagnostics::IsLongGap(gap, encoder_paced_period)) {
    PostLogLine(DiagLevel::Warn, EndFrameDiagnostics::GapWarning(now, gap, GapContextNow()));
  }
  if (std::string summary = diagnostics.TakeGapSummaryIfDue(now); !summary.empty()) {
    PostLogLine(DiagLevel::Info, std::move(summary));
  }
}

}  // namespace

// Checks, in this order: the handle belongs to this session, an image has been released at least
// once, the rectangle lies inside the swapchain, and the array layer is in range.
XrResult FrameLoop::ValidateSwapchainSubImage(const XrSwapchainSubImage& sub_image, Swapchain** out) {
  Swapchain* swapchain = Runtime::FromHandle<Swapchain>(sub_image.swapchain);
  if (swapchain == nullptr || !host_.OwnsSwapchain(swapchain)) return XR_ERROR_HANDLE_INVALID;
  // A swapchain with no released image has nothing to show, which is reported as a layer error
  // rather than a handle error.
  if (!swapchain->HasReleasedImage()) return XR_ERROR_LAYER_INVALID;
  const XrRect2Di& rect = sub_image.imageRect;
  // The sums are widened to 64 bits so offset plus extent cannot wrap. On a 2000-wide swapchain,
  // offset 100 with width 1900 passes and width 1901 fails.
  if (rect.offset.x < 0 || rect.offset.y < 0 || rect.extent.width <= 0 || rect.extent.height <= 0 ||
      static_cast<int64_t>(rect.offset.x) + rect.extent.width > static_cast<int64_t>(swapchain->Width()) ||
      static_cast<int64_t>(rect.offset.y) + rect.extent.height > static_cast<int64_t>(swapchain->Height())) {
    return XR_ERROR_SWAPCHAIN_RECT_INVALID;
  }
  if (sub_image.imageArrayIndex >= swapchain->ArraySize()) return XR_ERROR_VALIDATION_FAILURE;
  // out is optional; the quad and cylinder checks pass null because they only validate.
  if (out != nullptr) *out = swapchain;
  return XR_SUCCESS;
}

XrResult FrameLoop::ValidateQuadLayer(const XrCompositionLayerQuad* quad) {
  Space* space = Runtime::FromHandle<Space>(quad->space);
  if (space == nullptr || !host_.OwnsSpace(space)) return XR_ERROR_HANDLE_INVALID;
  if (!IsValidPose(quad->pose, kPoseTolerance)) return XR_ERROR_POSE_INVALID;
  // Zero width or height passes; only negative or non-finite sizes fail.
  if (!std::isfinite(quad->size.width) || !std::isfinite(quad->size.height) || quad->size.width < 0 ||
      quad->size.height < 0) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  return ValidateSwapchainSubImage(quad->subImage, nullptr);
}

XrResult FrameLoop::ValidateCylinderLayer(const XrCompositionLayerCylinderKHR* cylinder) {
  Space* space = Runtime::FromHandle<Space>(cylinder->space);
  if (space == nullptr || !host_.OwnsSpace(space)) return XR_ERROR_HANDLE_INVALID;
  if (!IsValidPose(cylinder->pose, kPoseTolerance)) return XR_ERROR_POSE_INVALID;
  if (XrResult r = CheckCylinderShape(*cylinder); XR_FAILED(r)) return r;
  return ValidateSwapchainSubImage(cylinder->subImage, nullptr);
}

void FrameLoop::TakeDepthSource(const XrCompositionLayerDepthInfoKHR* depth, FrameSource* source) {
  // The depth image gets the colour views' checks, so nothing outside the
  // depth swapchain is ever read.
  Swapchain* swapchain = nullptr;
  // A depth sub-image that fails the checks is dropped without an error, and the frame goes on
  // without depth. A bad colour view, by contrast, fails the whole call.
  if (XR_FAILED(ValidateSwapchainSubImage(depth->subImage, &swapchain))) return;
  swapchain->MarkReferencedByProjection();
  // In end-frame snapshot mode the pending snapshot is flushed before the released image source is
  // read.
  if (swapchain->SnapshotAtMode() == SnapshotMode::AtEndFrame) swapchain->FlushPendingSnapshot();
  source->depth = swapchain->GetLastReleasedFrameImageSource(depth->subImage.imageArrayIndex);
  const XrRect2Di& rect = depth->subImage.imageRect;
  source->depth.rect_x = rect.offset.x;
  source->depth.rect_y = rect.offset.y;
  source->depth.rect_width = rect.extent.width;
  source->depth.rect_height = rect.extent.height;
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) {
    spdlog::info("[Server] kest-9f-depthstream: depth capture {} (swapchain={:#x} rect {}x{}) — streaming when "
                 "snapshot is ready",
                 source->depth.HasPicture() ? "GOT texture" : "empty (warming up)", swapchain->Handle(), rect.extent.width,
                 rect.extent.height);
  }
}

XrResult FrameLoop::ValidateProjectionLayer(const XrCompositionLayerProjection* layer, FrameSource* source) {
  Space* space = Runtime::FromHandle<Space>(layer->space);
  if (space == nullptr || !host_.OwnsSpace(space)) return XR_ERROR_HANDLE_INVALID;
  // The expected count follows the mono setting, and a layer with any other count fails
  // validation.
  const uint32_t view_count = ViewCount(KestMonoView());
  if (layer->viewCount != view_count || layer->views == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  const SubmissionSettings& settings = ProcessSubmissionSettings();
  for (uint32_t i = 0; i < view_count; ++i) {
    const XrCompositionLayerProjectionView& view = layer->views[i];
    if (view.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW) return XR_ERROR_VALIDATION_FAILURE;
    if (!IsValidPose(view.pose, kPoseTolerance)) return XR_ERROR_POSE_INVALID;
    if (!IsFiniteFov(view.fov)) return XR_ERROR_VALIDATION_FAILURE;
    const XrCompositionLayerDepthInfoKHR* depth = FindDepthInfo(view);
    // Depth is looked for only on the first view. It is logged there and is taken when depth
    // streaming is on and a source is being filled.
    if (i == 0) LogDepthInfoOnce(depth);
    if (depth != nullptr && settings.stream_depth && i == 0 && source != nullptr) TakeDepthSource(depth, source);
    Swapchain* swapchain = nullptr;
    if (XrResult result = ValidateSwapchainSubImage(view.subImage, &swapchain); XR_FAILED(result)) return result;
    // Later projection layers pass a null source, so they are only validated and their images are
    // not taken here.
    if (source == nullptr) continue;
    swapchain->MarkReferencedByProjection();
    if (swapchain->SnapshotAtMode() == SnapshotMode::AtEndFrame) swapchain->FlushPendingSnapshot();
    FrameImageSource image = swapchain->GetLastReleasedFrameImageSource(view.subImage.imageArrayIndex);
    const XrRect2Di& rect = view.subImage.imageRect;
    image.rect_x = rect.offset.x;
    image.rect_y = rect.offset.y;
    image.rect_width = rect.extent.width;
    image.rect_height = rect.extent.height;
    // In mono the one view's image fills both eyes: it is copied to the right eye before being
    // moved into the left.
    if (view_count == 1) {
      source->right = image;
      source->left = std::move(image);
    } else if (i == 0) {
      source->left = std::move(image);
    } else {
      source->right = std::move(image);
    }
  }
  return XR_SUCCESS;
}

void FrameLoop::NoteSubmittedFov(const XrFovf& left, const XrFovf& right) {
  // The comparison is with the last logged values, so slow drift is logged once it adds up past
  // the tolerance.
  if (submitted_fov_valid_ && !FovDiffers(left, last_submitted_fov_[0]) && !FovDiffers(right, last_submitted_fov_[1])) {
    return;
  }
  submitted_fov_valid_ = true;
  last_submitted_fov_[0] = left;
  last_submitted_fov_[1] = right;
  spdlog::info("[ServerBuild] kest-vr5-fovsrc: submitted fov CHANGED L=({:.3f},{:.3f},{:.3f},{:.3f}) "
               "R=({:.3f},{:.3f},{:.3f},{:.3f})",
               left.angleLeft, left.angleRight, left.angleUp, left.angleDown, right.angleLeft, right.angleRight,
               right.angleUp, right.angleDown);
}

bool FrameLoop::GateMatch(const std::optional<SubmittedLayerPose>& layer) const {
  const SubmissionSettings& settings = ProcessSubmissionSettings();
  // With no submitted pose, or with the fov gate turned off, every frame matches.
  if (!layer || !settings.fov_gate_submitted) return true;
  if (inputs_.SubmittedFovMatchesStreaming(layer->left, kFovTolerance)) return true;
  // Without dynamic overfill only the current streaming fov can match.
  if (!settings.dynamic_overfill) return false;
  // Only the left eye is compared. It is matched against any recorded located view, not just the
  // latest, within 0.003 in tangent.
  const float left = std::tan(layer->left.angleLeft), right = std::tan(layer->left.angleRight);
  bool found = false;
  // history_ is read under mutex_, as in the association step below.
  std::lock_guard lock(mutex_);
  history_.ForEach([&](const LocatedViewRecord& record) {
    // Records keep -tan(left) and tan(right).
    if (record.valid && std::fabs(left - (-record.left_tangents[0])) < 0.003f &&
        std::fabs(right - record.left_tangents[1]) < 0.003f) {
      found = true;
    }
  });
  return found;
}

void FrameLoop::RunStreamGateAndSend(const XrFrameEndInfo* info, FrameSource&& source,
                                     const std::optional<SubmittedLayerPose>& layer, FrameSink& sink) {
  // The gate is told whether the client's fov is known yet. When the gate refuses, the frame is
  // dropped without being counted as a no-pose drop.
  const bool client_fov_known = inputs_.HasTrackingReceiver() && inputs_.HasStreamingFov();
  const XrFovf submitted_left = layer ? layer->left : XrFovf{};
  if (!gate_.Evaluate(client_fov_known, GateMatch(layer), submitted_left)) return;
  {
    std::lock_guard lock(mutex_);
    // The association reads the current and begin records and the history under the same lock.
    source.metadata = association_.Associate(ProcessSubmissionSettings(), current_record_, begin_record_, history_,
                                             info->displayTime, layer);
  }
  source.metadata.snapshot_enqueue_timestamp = SteadyNowNs();
  // Only frames with a valid pose are sent; the rest are counted and logged as drops.
  if (source.metadata.pose_valid) {
    bool multiple_locates;
    {
      std::lock_guard lock(mutex_);
      // Whether more than one locate happened is reported along with the send.
      multiple_locates = locate_count_ > 1;
    }
    const int64_t enqueue_start = source.metadata.snapshot_enqueue_timestamp;
    // The pose age is recorded before SendFrame, because the send moves source away.
    ProcessPoseAgeMeter().NoteFrameSent(enqueue_start, source.metadata.xr_predicted_display_time + time_origin_,
                                        source.metadata.tracking_timestamp_used_by_ue);
    sink.SendFrame(std::move(source));
    // The time recorded runs from the enqueue stamp until SendFrame returns.
    ProcessEndFrameDiagnostics().NoteSent(multiple_locates, SteadyNowNs() - enqueue_start);
    ProcessFramePhaseStats().NoteEnqueue();
    return;
  }
  ++dropped_no_pose_;
  ProcessEndFrameDiagnostics().NoteDroppedNoPose();
  int64_t now = SteadyNowNs();
  // Drop logging is limited to one line per second, but every drop is still counted.
  if (now - last_drop_log_ >= 1'000'000'000) {
    last_drop_log_ = now;
    PostLogLine(DiagLevel::Error,
                fmt::format("[Server] frame-drop-v2 source_frame_index={} wire_frame_index=na stage=xrEndFrame "
                            "reason=no_valid_pose pose_record_count={} metadata_valid=0 encode_status=na "
                            "callback_status=na keyframe=na pts=na token_valid=0",
                            source.metadata.source_frame_index, history_.QueueSize()));
  }
}

// The layers after the first projection layer, in order, to be drawn over
// its eye pictures. Returns whether the first quad layer is drawn.
bool FrameLoop::AddLayerSources(const XrFrameEndInfo* info, uint32_t first_projection, FrameSource* source) {
  // EndFrame has already validated this index as a projection layer.
  const auto* projection = reinterpret_cast<const XrCompositionLayerProjection*>(info->layers[first_projection]);
  ProjectionEyes eyes;
  eyes.space = Runtime::FromHandle<Space>(projection->space);
  // At most two eyes are used; a mono layer has one.
  eyes.view_count = std::min<uint32_t>(projection->viewCount, 2);
  for (uint32_t e = 0; e < eyes.view_count; ++e) {
    eyes.pose[e] = projection->views[e].pose;
    eyes.fov[e] = projection->views[e].fov;
  }
  // The layers' locates share one look-up of each pose for the frame's time.
  const PoseTimeScope at(host_.SteadyNsOf(info->displayTime));
  bool first_quad_seen = false, first_quad_drawn = false;
  for (uint32_t i = 0; i < info->layerCount; ++i) {
    const XrCompositionLayerBaseHeader* layer = info->layers[i];
    // Layers under the first projection layer are hidden by it.
    const bool above = i > first_projection;
    if (layer->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
      const auto* quad = reinterpret_cast<const XrCompositionLayerQuad*>(layer);
      const bool drawn = above && AddQuadLayer(*quad, *SwapchainOf(quad->subImage), eyes, info->displayTime,
                                               &source->layers);
      // Only the first quad in submission order decides the return value, even when it lies under
      // the projection layer and is not drawn.
      if (!first_quad_seen) first_quad_seen = true, first_quad_drawn = drawn;
    } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR && above) {
      const auto* cylinder = reinterpret_cast<const XrCompositionLayerCylinderKHR*>(layer);
      AddCylinderLayer(*cylinder, *SwapchainOf(cylinder->subImage), eyes, info->displayTime, &source->layers);
    } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION && above) {
      const auto* later = reinterpret_cast<const XrCompositionLayerProjection*>(layer);
      // A later projection layer with one view uses its single swapchain for both eyes.
      Swapchain* const swapchains[2] = {SwapchainOf(later->views[0].subImage),
                                        SwapchainOf(later->views[later->viewCount > 1 ? 1 : 0].subImage)};
      AddProjectionLayer(*later, swapchains, eyes, info->displayTime, &source->layers);
    }
  }
  return first_quad_drawn;
}

XrResult FrameLoop::EndFrame(const XrFrameEndInfo* info) {
  // Every entry is timed, including entries that go on to fail the checks below.
  NoteEndFrameEntry(SteadyNowNs(), encoder_paced_period_.load(std::memory_order_relaxed));
  int64_t begin_time;
  {
    std::lock_guard lock(mutex_);
    // When no frame is begun the begin time reads 0, which skips the pipeline report.
    begin_time = frame_begun_ ? frame_begin_time_ : 0;
  }
  if (begin_time != 0) inputs_.ReportEnginePipelineMs(static_cast<double>(SteadyNowNs() - begin_time) / 1e6);
  // Counted before any check, so a failing end still wakes gated waits.
  ProcessInFlightGate().NoteFrameEnded();
  {
    std::lock_guard lock(mutex_);
    // The session checks come before info is examined, so a null info in a session that is not
    // running reports the session error.
    if (!running_) return XR_ERROR_SESSION_NOT_RUNNING;
    if (!frame_begun_) return XR_ERROR_CALL_ORDER_INVALID;
  }
  if (info == nullptr || info->type != XR_TYPE_FRAME_END_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // A display time below 1 is refused.
  if (info->displayTime < 1) return XR_ERROR_TIME_INVALID;
  if (info->environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE) {
    return XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED;
  }
  if (info->layerCount > kMaxLayers) return XR_ERROR_LAYER_LIMIT_EXCEEDED;
  // A non-zero count with no array is a layer error. A count of zero passes and still closes the
  // frame below.
  if (info->layerCount > 0 && info->layers == nullptr) return XR_ERROR_LAYER_INVALID;

  FrameSource source;
  std::optional<SubmittedLayerPose> submitted;
  bool has_projection = false;
  const uint32_t view_count = ViewCount(KestMonoView());
  XrExtent2Di left_extent{0, 0};
  uint32_t quads = 0;
  uint32_t first_projection = 0;
  uint64_t first_quad_swapchain = 0, left_swapchain = 0, right_swapchain = 0;
  // Every layer is validated before anything is handed to streaming, so one bad layer fails the
  // call with nothing sent.
  for (uint32_t i = 0; i < info->layerCount; ++i) {
    const XrCompositionLayerBaseHeader* layer = info->layers[i];
    if (layer == nullptr) return XR_ERROR_LAYER_INVALID;
    if (layer->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
      const auto* quad = reinterpret_cast<const XrCompositionLayerQuad*>(layer);
      if (XrResult r = ValidateQuadLayer(quad); XR_FAILED(r)) return r;
      // Only the first quad's handle is kept for diagnostics, while quads counts all of them.
      if (quads++ == 0) first_quad_swapchain = Runtime::HandleValue(quad->subImage.swapchain);
    } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR && host_.IsExtensionEnabled(kCylinderExtension)) {
      const auto* cylinder = reinterpret_cast<const XrCompositionLayerCylinderKHR*>(layer);
      if (XrResult r = ValidateCylinderLayer(cylinder); XR_FAILED(r)) return r;
    } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
      const auto* projection = reinterpret_cast<const XrCompositionLayerProjection*>(layer);
      if (has_projection) {
        // Only the first projection layer makes the eye pictures; later ones are drawn over them.
        if (XrResult r = ValidateProjectionLayer(projection, nullptr); XR_FAILED(r)) return r;
        continue;
      }
      if (XrResult r = ValidateProjectionLayer(projection, &source); XR_FAILED(r)) return r;
      first_projection = i;
      has_projection = true;
      // Position is the midpoint of the two eye positions and orientation is the first eye's; in
      // mono both views are view 0.
      if (!submitted && projection->viewCount == view_count) {
        const XrCompositionLayerProjectionView& v0 = projection->views[0];
        const XrCompositionLayerProjectionView& v1 = projection->views[view_count > 1 ? 1 : 0];
        SubmittedLayerPose pose;
        pose.left = v0.fov;
        pose.right = v1.fov;
        pose.orientation = v0.pose.orientation;
        pose.position = {(v0.pose.position.x + v1.pose.position.x) * 0.5f,
                         (v0.pose.position.y + v1.pose.position.y) * 0.5f,
                         (v0.pose.position.z + v1.pose.position.z) * 0.5f};
        submitted = pose;
        // left_extent later sizes the stream if it has not started yet.
        left_extent = v0.subImage.imageRect.extent;
        left_swapchain = Runtime::HandleValue(v0.subImage.swapchain);
        right_swapchain = Runtime::HandleValue(v1.subImage.swapchain);
      }
    } else {
      return XR_ERROR_LAYER_INVALID;
    }
  }

  const std::optional<XrExtent2Di> first_swapchain = host_.FirstSwapchainExtent();
  // Streaming starts only once a projection layer has been submitted and a swapchain exists.
  if (has_projection && first_swapchain) {
    if (!host_.IsStreamingStarted()) {
      // The stream size comes from the left eye's rectangle, falling back to the first swapchain's
      // size for any dimension that is zero.
      uint32_t w = left_extent.width > 0 ? left_extent.width : first_swapchain->width;
      uint32_t h = left_extent.height > 0 ? left_extent.height : first_swapchain->height;
      host_.StartStreamingIfNeeded(w, h);
    }
    static std::atomic<bool> res_logged{false};
    if (!res_logged.exchange(true)) {
      spdlog::info("[ServerBuild] kest-res: submitted imageRect eye0 (x={} {}x{}) eye1 (x={} {}x{}) swapchain {}x{}",
                   source.left.rect_x, source.left.rect_width, source.left.rect_height, source.right.rect_x,
                   source.right.rect_width, source.right.rect_height, first_swapchain->width,
                   first_swapchain->height);
    }
  }
  if (submitted) NoteSubmittedFov(submitted->left, submitted->right);
  // Extra layers are gathered only when there is a projection layer to draw them over.
  const bool first_quad_drawn = has_projection && AddLayerSources(info, first_projection, &source);
  EndFrameDiagnostics& diagnostics = ProcessEndFrameDiagnostics();
  diagnostics.NoteSubmitted(left_swapchain, right_swapchain, quads, first_quad_swapchain, first_quad_drawn);
  const uint64_t mailbox_dropped = host_.MailboxDroppedFrames();
  if (EndFrameDiagnostics::Lines lines;
      diagnostics.TakeWindowIfDue(SteadyNowNs(), host_.SwapchainCount(), mailbox_dropped, &lines)) {
    // The swapchain line is posted only for frames with a projection layer, but the window is
    // taken either way.
    if (has_projection) PostLogLine(DiagLevel::Info, std::move(lines.swapchains));
    PostLogLine(DiagLevel::Info, std::move(lines.pipeline));
    if (!lines.enqueue.empty()) PostLogLine(DiagLevel::Info, std::move(lines.enqueue));
  }
  // The hand-over does not wait for the encoder.
  host_.UseConnectedStream(
      [&](FrameSink& sink) { RunStreamGateAndSend(info, std::move(source), submitted, sink); });
  {
    std::lock_guard lock(mutex_);
    // The flag is cleared only after the hand-over, so the frame counts as begun until the send
    // returns.
    frame_begun_ = false;
  }
  // The session state advances last, after the frame is closed.
  host_.AdvanceSessionStateAfterFrameSubmission();
  return XR_SUCCESS;
}

}  // namespace tavrel
