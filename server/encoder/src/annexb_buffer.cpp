/*
 * Collects bytes in one owned array that grows by doubling and is never shrunk. Append goes
 * through Reserve, and Reserve swaps in the bigger array only after it has been allocated and
 * filled, so a failed growth leaves the old bytes and length as they were.
 */
#include "annexb_buffer.h"

#include <cstring>
#include <limits>
#include <new>

namespace tav::encoder {

bool AnnexBBuffer::Reserve(std::size_t needed) {
  if (needed <= capacity_) return true;
  // The first growth starts from kInitialCapacity and later growths start from the current
  // capacity, so capacities run 64 KiB, 128 KiB, 256 KiB and so on.
  std::size_t capacity = capacity_ == 0 ? kInitialCapacity : capacity_;
  while (capacity < needed) {
    // Refuses to double past the size_t range instead of wrapping to a small capacity.
    if (capacity > std::numeric_limits<std::size_t>::max() / 2) return false;
    capacity *= 2;
  }
  std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[capacity]);
  if (!grown) return false;
  if (length_ > 0) std::memcpy(grown.get(), data_.get(), length_);
  data_ = std::move(grown);
  capacity_ = capacity;
  return true;
}

bool AnnexBBuffer::Append(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return true;
  // Checks first that length_ + size cannot wrap, then grows; on either failure nothing is copied.
  if (size > std::numeric_limits<std::size_t>::max() - length_ || !Reserve(length_ + size)) return false;
  std::memcpy(data_.get() + length_, bytes, size);
  length_ += size;
  return true;
}

bool AnnexBBuffer::AppendStartCode() {
  static const std::uint8_t kStartCode[4] = {0, 0, 0, 1};
  return Append(kStartCode, sizeof kStartCode);
}

}  // namespace tav::encoder
