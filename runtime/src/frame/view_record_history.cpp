/*
 * Keeps located-view records in an eight-slot ring found by exact display time, plus a separate
 * queue of newly seen display times trimmed to the newest six. Store fills both, Find and ForEach
 * read the ring, and PopOldestDisplayTime drains the queue. The queue only holds the last six new
 * times and the ring the last eight, so each queued time still has its record.
 */
#include "frame/view_record_history.h"

#include <cmath>

namespace tavrel {

// The sign flips make the left and down extents positive: an angleLeft of -0.785 gives about 1.0.
std::array<float, 4> TangentsOf(const XrFovf& fov) {
  return {-std::tan(fov.angleLeft), std::tan(fov.angleRight), std::tan(fov.angleUp), -std::tan(fov.angleDown)};
}

ViewRecordHistory::StoreResult ViewRecordHistory::Store(XrTime display_time, const LocatedViewRecord& record,
                                                        bool keep_first) {
  StoreResult result;
  for (Slot& slot : slots_) {
    if (slot.used && slot.display_time == display_time) {
      result.relocated = true;
      const auto& o = slot.record.orientation;
      result.previous_orientation = {o[0], o[1], o[2], o[3]};
      if (!keep_first) slot.record = record;
      return result;
    }
  }
  slots_[ring_index_] = Slot{true, display_time, record};
  ring_index_ = (ring_index_ + 1) % kSlots;
  queue_.push_back(display_time);
  if (queue_.size() >= kQueueKeep + 1) {
    while (queue_.size() > kQueueKeep) queue_.pop_front();
  }
  return result;
}

const LocatedViewRecord* ViewRecordHistory::Find(XrTime display_time) const {
  for (const Slot& slot : slots_) {
    if (slot.used && slot.display_time == display_time) return &slot.record;
  }
  return nullptr;
}

std::optional<XrTime> ViewRecordHistory::PopOldestDisplayTime() {
  if (queue_.empty()) return std::nullopt;
  XrTime oldest = queue_.front();
  queue_.pop_front();
  return oldest;
}

void ViewRecordHistory::Clear() {
  slots_ = {};
  ring_index_ = 0;
  queue_.clear();
}

}  // namespace tavrel
