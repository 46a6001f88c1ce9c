// Puts fragmented units (video access units, depth images) back together.
// Tolerates loss, reordering and duplicates, and counts each of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace headset_sim {

using Clock = std::chrono::steady_clock;

struct ReassemblyStats {
  uint64_t fragments = 0;
  uint64_t duplicate_fragments = 0;
  uint64_t reordered_fragments = 0;  // arrived after a later fragment or a later unit
  uint64_t late_fragments = 0;       // for a unit already given up as lost
  uint64_t inconsistent_fragments = 0;  // count or length that contradicts the unit
  uint64_t units_completed = 0;
  uint64_t units_lost = 0;  // incomplete when the window moved on, or never seen at all
  uint64_t restarts = 0;    // the sender's counter started again (a new connection)
};

struct ReassembledUnit {
  uint32_t frame_index = 0;
  uint16_t fragment_count = 0;
  std::vector<uint8_t> header;  // the header of the unit's first-arriving fragment
  std::vector<uint8_t> bytes;
  Clock::time_point first_arrival;
  Clock::time_point completed;
};

class UnitReassembler {
 public:
  // window: how many units may be in flight before the oldest incomplete one is given up.
  explicit UnitReassembler(size_t window = 16) : window_(static_cast<int64_t>(window)) {}

  std::optional<ReassembledUnit> add(uint32_t frame_index, uint16_t fragment_index, uint16_t fragment_count,
                                     std::span<const uint8_t> header, std::span<const uint8_t> payload,
                                     Clock::time_point now);
  // End of the session: gives up every incomplete unit older than the newest
  // one; the newest, cut off by the end, is dropped without counting it lost.
  void finish();
  const ReassemblyStats& stats() const { return stats_; }

  static constexpr size_t kPayload = 1200;

 private:
  struct Pending {
    uint16_t count = 0;
    uint16_t received = 0;
    uint16_t highest_fragment = 0;
    size_t last_length = 0;
    std::vector<bool> have;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> header;
    Clock::time_point first_arrival;
  };

  int64_t unwrap(uint32_t frame_index) const;
  void reset();
  void slide_window();
  void resolve_oldest();

  int64_t window_;
  bool started_ = false;
  bool slid_ = false;  // some unit was given up or passed
  int64_t highest_ = 0;
  int64_t floor_ = 0;  // lowest unit index not yet completed or given up
  std::map<int64_t, Pending> pending_;
  std::set<int64_t> completed_;
  ReassemblyStats stats_;
};

}  // namespace headset_sim
