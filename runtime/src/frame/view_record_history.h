// The last eight located-view records keyed by display time, and the queue
// of display times not yet consumed by a submitted frame.
#pragma once

#include <openxr_compat.h>

#include <array>
#include <deque>
#include <optional>

#include "frame/located_view_record.h"

namespace tavrel {

class ViewRecordHistory {
 public:
  static constexpr size_t kSlots = 8;
  static constexpr size_t kQueueKeep = 6;

  struct StoreResult {
    bool relocated = false;            // the display time was already held
    XrQuaternionf previous_orientation{0, 0, 0, 1};
  };

  // A new display time takes the next ring slot and joins the queue; a known
  // one is overwritten unless keep_first is set.
  StoreResult Store(XrTime display_time, const LocatedViewRecord& record, bool keep_first);
  // The record stored for display_time, if any.
  const LocatedViewRecord* Find(XrTime display_time) const;
  // The oldest unconsumed display time, removed from the queue.
  std::optional<XrTime> PopOldestDisplayTime();
  size_t QueueSize() const { return queue_.size(); }
  // Calls visit(record) for every held record.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Slot& slot : slots_) {
      if (slot.used) visit(slot.record);
    }
  }
  void Clear();

 private:
  struct Slot {
    bool used = false;
    XrTime display_time = 0;
    LocatedViewRecord record;
  };
  std::array<Slot, kSlots> slots_{};
  size_t ring_index_ = 0;
  std::deque<XrTime> queue_;
};

}  // namespace tavrel
