// Metadata of frames in the encoder, looked up again by token when their
// access unit comes out. Shared by the send path and the encoder's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "protocol/frame_metadata.h"

namespace tavsrv::ffi {

inline constexpr size_t kMetadataRingCapacity = 128;

struct RingEntry {
  int64_t submit_pts = 0;
  uint64_t token = 0;
  protocol::FrameMetadata metadata;
};

class MetadataRing {
 public:
  // Appends; the oldest entries beyond the capacity go, so a stream whose
  // units never come back still holds only a bounded number.
  void append(int64_t submit_pts, uint64_t token, const protocol::FrameMetadata& metadata);
  // Removes and returns the oldest entry with this token (others keep their
  // order), then trims to the capacity.
  std::optional<RingEntry> take(uint64_t token);
  void clear();
  size_t size() const;

 private:
  void trim();  // with the lock held
  mutable std::mutex mutex_;
  std::deque<RingEntry> entries_;
};

}  // namespace tavsrv::ffi
