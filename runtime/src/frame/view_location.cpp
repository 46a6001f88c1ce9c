// xrLocateViews of the frame loop.
#include "frame/frame_loop.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>

#include "config/frame_diag_writer.h"
#include "config/config.h"
#include "entry/runtime.h"
#include "frame/end_frame_diagnostics.h"
#include "config/env_reading.h"
#include "frame/relocate_meter.h"
#include "frame/submission_settings.h"
#include "instance/instance.h"
#include "instance/view_configuration.h"
#include "input/pose_time_scope.h"
#include "spaces/space.h"
#include "spaces/pose_math.h"

namespace tavrel {
namespace {

// True when any of the four angles differs by more than tolerance; XrFovf angles are in radians.
bool FovDiffers(const XrFovf& a, const XrFovf& b, float tolerance) {
  return std::fabs(a.angleLeft - b.angleLeft) > tolerance || std::fabs(a.angleRight - b.angleRight) > tolerance ||
         std::fabs(a.angleUp - b.angleUp) > tolerance || std::fabs(a.angleDown - b.angleDown) > tolerance;
}

// The state is static, so every frame loop and thread shares it under the mutex. The first call
// always logs. Later calls log only when an angle of either eye has moved more than 0.005 from the
// last logged value, so a slow drift logs once it adds up.
void LogLocatedFovIfChanged(const XrFovf& left, const XrFovf& right) {
  static std::mutex mutex;
  static bool logged = false;
  static XrFovf last[2];
  std::lock_guard lock(mutex);
  if (logged && !FovDiffers(left, last[0], 0.005f) && !FovDiffers(right, last[1], 0.005f)) return;
  logged = true;
  last[0] = left;
  last[1] = right;
  spdlog::info("[ServerBuild] kest-vr5-fovsrc: locateViews fov -> L=({:.3f},{:.3f},{:.3f},{:.3f}) "
               "R=({:.3f},{:.3f},{:.3f},{:.3f})",
               left.angleLeft, left.angleRight, left.angleUp, left.angleDown, right.angleLeft, right.angleRight,
               right.angleUp, right.angleDown);
}

}  // namespace

XrResult FrameLoop::LocateViews(const XrViewLocateInfo* info, XrViewState* view_state, uint32_t capacity,
                              uint32_t* count, XrView* views) {
  // Pointer and structure-type checks come before anything is written to the caller's outputs.
  if (info == nullptr || view_state == nullptr || count == nullptr || info->type != XR_TYPE_VIEW_LOCATE_INFO ||
      view_state->type != XR_TYPE_VIEW_STATE) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  if (info->displayTime < 1) return XR_ERROR_TIME_INVALID;
  if (XrResult r = host_.CheckViewConfigurationType(info->viewConfigurationType); XR_FAILED(r)) return r;
  Space* base = Runtime::FromHandle<Space>(info->space);
  if (base == nullptr || !host_.OwnsSpace(base)) return XR_ERROR_HANDLE_INVALID;

  // The count and the fully tracked default flags are written before the capacity checks, so a
  // call with capacity 0 answers the size query of the two-call idiom.
  const uint32_t view_count = ViewCount(KestMonoView());
  *count = view_count;
  view_state->viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                               XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
  if (capacity == 0) return XR_SUCCESS;
  if (views == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  if (capacity < view_count) return XR_ERROR_SIZE_INSUFFICIENT;

  // The views, and the base space below, answer for the display time asked.
  const PoseTimeScope at(host_.SteadyNsOf(info->displayTime));
  inputs_.GetEyeViews(views, view_count);
  // With a head answer for this display time, the tracked bits follow it; the valid bits stay set
  // either way.
  if (const auto& head = at.HeadAnswer()) {
    view_state->viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                                 (head->orientation_tracked ? XR_VIEW_STATE_ORIENTATION_TRACKED_BIT : 0) |
                                 (head->position_tracked ? XR_VIEW_STATE_POSITION_TRACKED_BIT : 0);
  }
  const XrView& left = views[0];
  // With a single view the right eye reads views[0], so the averages below reduce to that one
  // view.
  const XrView& right = views[view_count > 1 ? 1 : 0];

  LocatedViewRecord record;
  record.tracking_sequence = inputs_.GetTrackingSequence();
  record.tracking_timestamp = inputs_.GetTrackingTimestamp();
  record.locate_time = SteadyNowNs();
  record.display_time = info->displayTime;
  // The record's position is the eyes' midpoint: x of -0.032 and 0.032 gives 0. Its orientation is
  // the left eye's alone.
  record.position = {(left.pose.position.x + right.pose.position.x) * 0.5f,
                     (left.pose.position.y + right.pose.position.y) * 0.5f,
                     (left.pose.position.z + right.pose.position.z) * 0.5f};
  record.orientation = {left.pose.orientation.x, left.pose.orientation.y, left.pose.orientation.z,
                        left.pose.orientation.w};
  record.left_tangents = TangentsOf(left.fov);
  record.right_tangents = TangentsOf(right.fov);
  record.jitter_x = inputs_.AppliedJitterX();
  record.jitter_y = inputs_.AppliedJitterY();
  record.valid = 1;
  const bool keep_first = ProcessSubmissionSettings().keep_first_locate;
  ViewRecordHistory::StoreResult stored;
  {
    // The frame id carries over from the current record, and the current record, the locate count
    // and the history change together under one lock.
    std::lock_guard lock(mutex_);
    record.frame_id = current_record_.frame_id;
    current_record_ = record;
    ++locate_count_;
    stored = history_.Store(info->displayTime, record, keep_first);
  }
  RelocateMeter& meter = ProcessRelocateMeter();
  if (stored.relocated) {
    // A repeat call for a display time measures how far the view turned since the stored record.
    // With keep_first set, that stored record is the first one, not the latest.
    meter.NoteRelocate(AngleBetweenDegrees(stored.previous_orientation, left.pose.orientation));
  } else {
    meter.NoteNewDisplayTime();
  }
  if (std::string line = meter.TakeLineIfDue(record.locate_time, keep_first); !line.empty()) {
    PostLogLine(DiagLevel::Info, std::move(line));
  }
  ProcessEndFrameDiagnostics().NoteLocate();
  if (EnvStartsWith("KEST_FRAME_ASSOC_DIAG", '1')) {
    double age = inputs_.GetTrackingReceiveAgeMs();
    // One line per call: written by the background writer, not this thread.
    PostLogLine(DiagLevel::Info,
                fmt::format("[ServerBuild] pose-assoc-locate xrLocateViews_frame={} tracking_sequence={} "
                            "tracking_timestamp={} tracking_receive_time=age:{:.2f}ms pose_sequence_used_by_ue={} "
                            "pose_age_at_xrLocateViews={:.2f}ms",
                            record.frame_id, record.tracking_sequence, record.tracking_timestamp, age,
                            record.tracking_sequence, age));
  }
  LogLocatedFovIfChanged(left.fov, right.fov);

  // Records stay in the tracking frame; the application gets its base space's.
  const XrPosef base_pose = base->LocateWorldPose().pose;
  // The record above was built from the raw views before this conversion, which is why it stays in
  // the tracking frame while the caller's views are rewritten in place.
  for (uint32_t i = 0; i < view_count; ++i) views[i].pose = RelativePose(base_pose, views[i].pose, true);
  return XR_SUCCESS;
}

}  // namespace tavrel
