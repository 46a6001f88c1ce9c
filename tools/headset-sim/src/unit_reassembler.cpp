/*
 * Rebuilds units from fixed-size fragments, keyed by an unwrapped 64-bit index. Incomplete units
 * are held in pending_ and recently finished ones in completed_. add() checks and places each
 * fragment, returns the unit once all its fragments are in, and then slides a window so that the
 * oldest incomplete unit is given up. finish() settles whatever remains when the session ends.
 */
#include "unit_reassembler.h"

#include <algorithm>
#include <cstring>

namespace headset_sim {
namespace {

// A jump back by more than this means the sender started counting again.
constexpr int64_t kRestartDistance = 4096;
// Completed units remembered for recognising duplicates.
constexpr int64_t kCompletedMemory = 256;

}  // namespace

// Treats the 32-bit index as the signed distance nearest to highest_, so wraparound works: with
// highest_ 4294967295 and frame_index 2, delta is 3 and the result is 4294967298.
int64_t UnitReassembler::unwrap(uint32_t frame_index) const {
  const auto delta = static_cast<int32_t>(frame_index - static_cast<uint32_t>(highest_));
  return highest_ + delta;
}

// Leaves highest_, floor_ and stats_ untouched; add() sets highest_ and floor_ again because
// started_ is now false.
void UnitReassembler::reset() {
  pending_.clear();
  completed_.clear();
  started_ = false;
  slid_ = false;
}

// A floor unit still pending was incomplete, and one neither pending nor completed was never seen;
// either way it counts as lost.
void UnitReassembler::resolve_oldest() {
  slid_ = true;
  auto it = pending_.find(floor_);
  if (it != pending_.end()) {
    ++stats_.units_lost;
    pending_.erase(it);
  } else if (!completed_.contains(floor_)) {
    ++stats_.units_lost;
  }
  ++floor_;
}

// With window 16 and highest_ 20, units up to 4 are resolved and floor_ becomes 5. Completed
// indices are kept only down to 256 below floor_ so duplicates can still be recognised.
void UnitReassembler::slide_window() {
  while (floor_ <= highest_ - window_) resolve_oldest();
  while (!completed_.empty() && *completed_.begin() < floor_ - kCompletedMemory) completed_.erase(completed_.begin());
}

std::optional<ReassembledUnit> UnitReassembler::add(uint32_t frame_index, uint16_t fragment_index,
                                                    uint16_t fragment_count, std::span<const uint8_t> header,
                                                    std::span<const uint8_t> payload, Clock::time_point now) {
  ++stats_.fragments;
  // Every fragment except the last must carry exactly kPayload bytes, because fragments are copied
  // to offset fragment_index times kPayload; only the last may be shorter.
  if (fragment_count == 0 || fragment_index >= fragment_count || payload.size() > kPayload ||
      (fragment_index + 1 < fragment_count && payload.size() != kPayload)) {
    ++stats_.inconsistent_fragments;
    return std::nullopt;
  }
  int64_t unit = started_ ? unwrap(frame_index) : int64_t{frame_index};
  // A jump back of more than 4096 units is taken as a new sender, so all state is dropped and
  // counting restarts at this index.
  if (started_ && unit < highest_ - kRestartDistance) {
    ++stats_.restarts;
    reset();
    unit = frame_index;
  }
  if (!started_) {
    started_ = true;
    highest_ = floor_ = unit;
  }
  // Before anything was given up, an earlier unit may still open the window (reordering at the start).
  if (!slid_ && unit < floor_ && unit > highest_ - window_) floor_ = unit;
  if (unit < floor_ || completed_.contains(unit)) {
    // If the unit was completed, this is a duplicate; otherwise it lies below the window and is
    // counted late.
    ++(completed_.contains(unit) ? stats_.duplicate_fragments : stats_.late_fragments);
    return std::nullopt;
  }

  // The first fragment to arrive fixes the unit's fragment count and header, and later fragments
  // giving another count are rejected.
  auto [it, inserted] = pending_.try_emplace(unit);
  Pending& p = it->second;
  if (inserted) {
    p.count = fragment_count;
    p.have.assign(fragment_count, false);
    p.bytes.resize(size_t{fragment_count} * kPayload);
    p.header.assign(header.begin(), header.end());
    p.first_arrival = now;
  } else if (p.count != fragment_count) {
    ++stats_.inconsistent_fragments;
    return std::nullopt;
  }
  if (p.have[fragment_index]) {
    ++stats_.duplicate_fragments;
    return std::nullopt;
  }
  if (unit < highest_ || fragment_index < p.highest_fragment) ++stats_.reordered_fragments;
  p.have[fragment_index] = true;
  ++p.received;
  p.highest_fragment = std::max(p.highest_fragment, fragment_index);
  if (!payload.empty()) std::memcpy(p.bytes.data() + size_t{fragment_index} * kPayload, payload.data(), payload.size());
  if (fragment_index + 1 == fragment_count) p.last_length = payload.size();
  highest_ = std::max(highest_, unit);

  std::optional<ReassembledUnit> done;
  if (p.received == p.count) {
    ReassembledUnit out;
    // Reports the frame index as received, not the unwrapped value.
    out.frame_index = frame_index;
    out.fragment_count = p.count;
    out.header = std::move(p.header);
    out.bytes = std::move(p.bytes);
    // Trims the buffer to the real length: with 3 fragments and a 500-byte last one,
    // (3-1)*1200+500 = 2900 bytes.
    out.bytes.resize((size_t{p.count} - 1) * kPayload + p.last_length);
    out.first_arrival = p.first_arrival;
    out.completed = now;
    pending_.erase(it);
    completed_.insert(unit);
    ++stats_.units_completed;
    done = std::move(out);
  }
  slide_window();
  return done;
}

void UnitReassembler::finish() {
  if (!started_) return;
  // The newest unit may still have been arriving when the session ended:
  // the window never moved on past it, so it is not counted as lost.
  while (floor_ < highest_) resolve_oldest();
  pending_.clear();
}

}  // namespace headset_sim
