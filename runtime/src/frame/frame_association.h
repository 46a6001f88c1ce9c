// Chooses the pose and fields of view a submitted frame is declared to have
// been rendered with, and builds its stream metadata.
#pragma once

#include <openxr_compat.h>

#include <deque>
#include <optional>

#include "frame/located_view_record.h"
#include "swapchain/stream_metadata.h"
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
  // The same at a given steady time, which paces the once-a-second lines.
  StreamMetadata Associate(const SubmissionSettings& settings, const LocatedViewRecord& current,
                           const LocatedViewRecord& begin_snapshot, ViewRecordHistory& history,
                           XrTime display_time, const std::optional<SubmittedLayerPose>& layer, int64_t now);

  uint64_t LookupMatches() const { return matches_; }
  uint64_t LookupMisses() const { return misses_; }

 private:
  // Sums of one measured quantity over a one-second window.
  struct Window {
    double sum = 0, max = 0, sum2 = 0, max2 = 0;
    uint64_t n = 0;
    int64_t start = 0;
    void Add(double value, double second = 0);
    // True once a second after the first sample; the caller reads, then Reset.
    bool Due(int64_t now);
    double Average() const { return n == 0 ? 0.0 : sum / static_cast<double>(n); }
    double Average2() const { return n == 0 ? 0.0 : sum2 / static_cast<double>(n); }
    void Reset(int64_t now);
  };
  void NoteSnapshotDifference(const SubmissionSettings& settings, const LocatedViewRecord& current,
                              const LocatedViewRecord& begin_snapshot, int64_t now);
  void ApplyLag(int64_t lag, StreamMetadata* metadata);

  Window snapshot_window_;  // game-thread pose against the last located
  Window lookup_window_;    // looked-up pose against the legacy one
  Window fifo_window_;      // end display time minus the content's
  Window layer_window_;     // layer pose against the history record

  std::deque<StreamMetadata> lag_history_;
  bool lag_logged_ = false;
  uint64_t matches_ = 0;
  uint64_t misses_ = 0;
};

}  // namespace tavrel
