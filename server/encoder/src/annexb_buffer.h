// A byte buffer for assembling Annex-B units. It grows by doubling, from
// 64 KiB, whenever an append would not fit, and keeps its memory for the
// next unit, so steady streaming allocates nothing per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tav::encoder {

class AnnexBBuffer {
 public:
  static constexpr std::size_t kInitialCapacity = 64 * 1024;

  // False (buffer unchanged) when memory for the bytes cannot be had.
  bool Append(const std::uint8_t* bytes, std::size_t size);
  bool AppendStartCode();
  // Start code followed by the unit.
  bool AppendUnit(const std::uint8_t* bytes, std::size_t size) { return AppendStartCode() && Append(bytes, size); }
  void Clear() { length_ = 0; }

  const std::uint8_t* Data() const { return data_.get(); }
  std::size_t Length() const { return length_; }
  std::size_t Capacity() const { return capacity_; }
  bool Empty() const { return length_ == 0; }

 private:
  bool Reserve(std::size_t needed);
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tav::encoder
