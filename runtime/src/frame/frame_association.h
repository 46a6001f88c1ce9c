// Chooses the pose and fields of view a submitted frame is declared to have
// been rendered with, and builds its stream metadata.
#pragma once

#include <openxr_compat.h>

#include <deque>
#include <optional>

#include "frame/located_view_record.h"
#include "frame/stream_metadata.h"
#include "frame/submission_settings.h"
#include "frame/view_record_history.h"

namespace tavrel {

// What the first matching projection layer declared.
struct SubmittedLayerPose {
  XrVector3f position{};
  XrQuaternionf orientation{0, 0, 0, 1};
  XrFovf left{};
  XrFovf right{};
};

StreamMetadata MetadataFromRecord(const LocatedViewRecord& record);

class FrameAssociation {
 public:
  // The metadata of the frame ended with display_time. The history's queue
  // is consumed in fifo mode; the caller holds the frame mutex.
  StreamMetadata Associate(const SubmissionSettings& settings, const LocatedViewRecord& current,
                           const LocatedViewRecord& begin_snapshot, ViewRecordHistory& history,
                           XrTime display_time, const std::optional<SubmittedLayerPose>& layer);

  uint64_t LookupMatches() const { return matches_; }
  uint64_t LookupMisses() const { return misses_; }

 private:
  void ApplyLag(int64_t lag, StreamMetadata* metadata);

  std::deque<StreamMetadata> lag_history_;
  bool lag_logged_ = false;
  uint64_t matches_ = 0;
  uint64_t misses_ = 0;
};

}  // namespace tavrel
