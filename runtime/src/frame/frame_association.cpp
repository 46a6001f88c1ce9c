#include "frame/frame_association.h"

#include <spdlog/spdlog.h>

namespace tavrel {
namespace {

void CopyPoseFields(const LocatedViewRecord& record, StreamMetadata* metadata) {
  metadata->tracking_sequence_used_by_ue = record.tracking_sequence;
  metadata->tracking_timestamp_used_by_ue = record.tracking_timestamp;
  metadata->render_pose_timestamp = record.locate_time;
  metadata->position = record.position;
  metadata->orientation = record.orientation;
}

}  // namespace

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
  StreamMetadata metadata = MetadataFromRecord(current);
  if (current.valid && begin_snapshot.valid && settings.use_begin_snapshot) {
    CopyPoseFields(begin_snapshot, &metadata);
  }
  if (settings.lookup != AssociationLookup::None) {
    XrTime key = display_time;
    if (settings.lookup == AssociationLookup::Fifo) {
      if (std::optional<XrTime> oldest = history.PopOldestDisplayTime()) key = *oldest;
    }
    const LocatedViewRecord* found = history.Find(key);
    if (found != nullptr && found->valid) {
      ++matches_;
      CopyPoseFields(*found, &metadata);
      metadata.xr_predicted_display_time = found->display_time;
      metadata.left_tangents = found->left_tangents;
      metadata.right_tangents = found->right_tangents;
      metadata.jitter_x = found->jitter_x;
      metadata.jitter_y = found->jitter_y;
    } else {
      ++misses_;
    }
  }
  if (settings.layer_pose && layer) {
    metadata.position = {layer->position.x, layer->position.y, layer->position.z};
    metadata.orientation = {layer->orientation.x, layer->orientation.y, layer->orientation.z, layer->orientation.w};
    metadata.left_tangents = TangentsOf(layer->left);
    metadata.right_tangents = TangentsOf(layer->right);
  }
  ApplyLag(settings.association_lag, &metadata);
  return metadata;
}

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
