/*
 * Holds the metadata of frames submitted to the encoder until take claims it by token; a mutex
 * guards the entries, and append and take both trim to kMetadataRingCapacity.
 */
#include "ffi/metadata_ring.h"

#include <algorithm>

namespace tavsrv::ffi {

void MetadataRing::append(int64_t submit_pts, uint64_t token, const protocol::FrameMetadata& metadata) {
  std::lock_guard lock(mutex_);
  entries_.push_back(RingEntry{submit_pts, token, metadata});
  // Drops the oldest entries first, so metadata of frames that never came out does not pile up.
  trim();
}

std::optional<RingEntry> MetadataRing::take(uint64_t token) {
  std::lock_guard lock(mutex_);
  std::optional<RingEntry> found;
  // With duplicate tokens the oldest entry is returned; an unknown token returns an empty result.
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const RingEntry& e) { return e.token == token; });
  if (it != entries_.end()) {
    found = *it;
    entries_.erase(it);
  }
  trim();
  return found;
}

void MetadataRing::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

size_t MetadataRing::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// Called with the mutex already held by append or take.
void MetadataRing::trim() {
  while (entries_.size() > kMetadataRingCapacity) entries_.pop_front();
}

}  // namespace tavsrv::ffi
