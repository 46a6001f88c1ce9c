/*
 * Builds the stream metadata of a submitted frame in layered steps, each overriding the last. It
 * starts from the current located record, optionally swaps in the begin snapshot's pose, then
 * looks a record up in the history by display time (or by the oldest queued display time in fifo
 * mode), then optionally takes the submitted layer's pose and fields of view, and finally shifts
 * the whole result back by the configured lag. Four one-second windows collect how far these
 * sources disagree and post one log line each through PostLogLine when due.
 */
#include "frame/frame_association.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "config/config.h"
#include "config/frame_diag_writer.h"
#include "spaces/pose_math.h"

namespace tavrel {
namespace {

// Only the tracking and pose fields move; frame index, display time, tangents and jitter stay, so
// a substituted pose keeps the current record's fields of view.
void CopyPoseFields(const LocatedViewRecord& record, StreamMetadata* metadata) {
  metadata->tracking_sequence_used_by_ue = record.tracking_sequence;
  metadata->tracking_timestamp_used_by_ue = record.tracking_timestamp;
  metadata->render_pose_timestamp = record.locate_time;
  metadata->position = record.position;
  metadata->orientation = record.orientation;
}

XrQuaternionf Quaternion(const std::array<float, 4>& q) { return {q[0], q[1], q[2], q[3]}; }

double DistanceMm(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz) * 1000.0;
}

}  // namespace

// The second quantity defaults to 0 for windows that track one value; n counts the call either
// way.
void FrameAssociation::Window::Add(double value, double second) {
  sum += value;
  max = std::max(max, value);
  sum2 += second;
  max2 = std::max(max2, second);
  ++n;
}

// The first call opens the window, so a window starting at 5'000'000'000 ns is due from
// 6'000'000'000 ns, but only once it holds a sample.
bool FrameAssociation::Window::Due(int64_t now) {
  if (start == 0) start = now;
  return n > 0 && now - start >= 1'000'000'000;
}

// Restarts at now rather than 0, so the next window is timed from this log line.
void FrameAssociation::Window::Reset(int64_t now) { *this = Window{.start = now}; }

void FrameAssociation::NoteSnapshotDifference(const SubmissionSettings& settings, const LocatedViewRecord& current,
                                              const LocatedViewRecord& begin_snapshot, int64_t now) {
  // The difference is sampled on every call with two valid records, whether or not the snapshot's
  // pose is streamed.
  snapshot_window_.Add(AngleBetweenDegrees(Quaternion(current.orientation), Quaternion(begin_snapshot.orientation)),
                       DistanceMm(current.position, begin_snapshot.position));
  if (!snapshot_window_.Due(now)) return;
  PostLogLine(DiagLevel::Info,
              fmt::format("[ServerBuild] kest-D4-assoc: gameThread-vs-lastLocate ang_avg={:.3f} max={:.3f}deg "
                          "pos_avg={:.1f} max={:.1f}mm n={} streamed={}",
                          snapshot_window_.Average(), snapshot_window_.max, snapshot_window_.Average2(),
                          snapshot_window_.max2, snapshot_window_.n,
                          settings.use_begin_snapshot ? "FIRST(game-thread)" : "LAST(late-update)"));
  snapshot_window_.Reset(now);
}

StreamMetadata MetadataFromRecord(const LocatedViewRecord& record) {
  StreamMetadata metadata;
  metadata.source_frame_index = record.frame_id;
  CopyPoseFields(record, &metadata);
  metadata.xr_predicted_display_time = record.display_time;
  metadata.left_tangents = record.left_tangents;
  metadata.right_tangents = record.right_tangents;
  metadata.jitter_x = record.jitter_x;
  metadata.jitter_y = record.jitter_y;
  metadata.pose_valid = record.valid;
  return metadata;
}

StreamMetadata FrameAssociation::Associate(const SubmissionSettings& settings, const LocatedViewRecord& current,
                                           const LocatedViewRecord& begin_snapshot, ViewRecordHistory& history,
                                           XrTime display_time, const std::optional<SubmittedLayerPose>& layer) {
  return Associate(settings, current, begin_snapshot, history, display_time, layer, SteadyNowNs());
}

StreamMetadata FrameAssociation::Associate(const SubmissionSettings& settings, const LocatedViewRecord& current,
                                           const LocatedViewRecord& begin_snapshot, ViewRecordHistory& history,
                                           XrTime display_time, const std::optional<SubmittedLayerPose>& layer,
                                           int64_t now) {
  StreamMetadata metadata = MetadataFromRecord(current);
  // With either record invalid the metadata keeps the current record's pose.
  if (current.valid && begin_snapshot.valid) {
    NoteSnapshotDifference(settings, current, begin_snapshot, now);
    if (settings.use_begin_snapshot) CopyPoseFields(begin_snapshot, &metadata);
  }
  if (settings.lookup != AssociationLookup::None) {
    XrTime key = display_time;
    if (settings.lookup == AssociationLookup::Fifo) {
      // The oldest queued time is consumed even if Find then misses; with an empty queue the key
      // stays display_time and the sample below is 0.
      if (std::optional<XrTime> oldest = history.PopOldestDisplayTime()) key = *oldest;
      // XrTime is in ns, so an end at 1'016'000'000 whose content was queued for 1'000'000'000
      // records 16.0 ms.
      fifo_window_.Add(static_cast<double>(display_time - key) / 1e6);
      if (fifo_window_.Due(now)) {
        PostLogLine(DiagLevel::Info,
                    fmt::format("[ServerBuild] kest-D7-fifo: end_minus_content avg={:.1f}ms max={:.1f}ms pending={} "
                                "(n={})",
                                fifo_window_.Average(), fifo_window_.max, history.QueueSize(), fifo_window_.n));
        fifo_window_.Reset(now);
      }
    }
    const LocatedViewRecord* found = history.Find(key);
    if (found != nullptr && found->valid) {
      ++matches_;
      // Compares the pose chosen so far (current or snapshot) with the found one before
      // overwriting it.
      lookup_window_.Add(AngleBetweenDegrees(Quaternion(metadata.orientation), Quaternion(found->orientation)));
      CopyPoseFields(*found, &metadata);
      // Frame index and pose_valid stay those of the current record.
      metadata.xr_predicted_display_time = found->display_time;
      metadata.left_tangents = found->left_tangents;
      metadata.right_tangents = found->right_tangents;
      metadata.jitter_x = found->jitter_x;
      metadata.jitter_y = found->jitter_y;
    } else {
      ++misses_;
    }
    // Paced by hand rather than with Due, so the line is posted even when every lookup missed;
    // matches_ and misses_ are cumulative and never reset.
    if (lookup_window_.start == 0) lookup_window_.start = now;
    if (now - lookup_window_.start >= 1'000'000'000) {
      PostLogLine(DiagLevel::Info,
                  fmt::format("[ServerBuild] kest-D4-assoc2: displayTime match={} miss={} legacy_pose_err_avg={:.3f} "
                              "max={:.3f}deg",
                              matches_, misses_, lookup_window_.Average(), lookup_window_.max));
      lookup_window_.Reset(now);
    }
  }
  // The layer's pose wins over any looked-up pose; its comparison uses display_time directly, not
  // the fifo key.
  if (settings.layer_pose && layer) {
    metadata.position = {layer->position.x, layer->position.y, layer->position.z};
    metadata.orientation = {layer->orientation.x, layer->orientation.y, layer->orientation.z, layer->orientation.w};
    metadata.left_tangents = TangentsOf(layer->left);
    metadata.right_tangents = TangentsOf(layer->right);
    if (const LocatedViewRecord* ring = history.Find(display_time); ring != nullptr && ring->valid) {
      layer_window_.Add(AngleBetweenDegrees(Quaternion(ring->orientation), layer->orientation));
    }
    if (layer_window_.Due(now)) {
      PostLogLine(DiagLevel::Info,
                  fmt::format("[ServerBuild] kest-D10-layerassoc: ACTIVE — ringdt_vs_layer delta avg={:.3f} "
                              "max={:.3f}deg (n={})",
                              layer_window_.Average(), layer_window_.max, layer_window_.n));
      layer_window_.Reset(now);
    }
  }
  // Lag is applied last, so it shifts whatever the steps above chose.
  ApplyLag(settings.association_lag, &metadata);
  return metadata;
}

// Keeps the last lag + 1 results and, once full, streams the oldest. With lag 2 and frames 10, 11,
// 12, frame 12 goes out with frame 10's metadata but index 12. Before the deque fills, or when the
// oldest has no valid pose, the current metadata is kept. A lag of 0 or below leaves the deque
// untouched.
void FrameAssociation::ApplyLag(int64_t lag, StreamMetadata* metadata) {
  if (lag <= 0) return;
  lag_history_.push_back(*metadata);
  while (lag_history_.size() > static_cast<size_t>(lag + 1)) lag_history_.pop_front();
  if (lag_history_.size() < static_cast<size_t>(lag + 1)) return;
  const StreamMetadata& oldest = lag_history_.front();
  if (!oldest.pose_valid) return;
  uint64_t frame_index = metadata->source_frame_index;
  *metadata = oldest;
  metadata->source_frame_index = frame_index;
  if (!lag_logged_) {
    lag_logged_ = true;
    spdlog::info("[ServerBuild] kest-D5-optlag: streaming metadata shifted {} frames back (KEST_ASSOC_LAG, measured "
                 "pixel lag)",
                 lag);
  }
}

}  // namespace tavrel
