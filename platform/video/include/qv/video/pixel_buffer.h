// A reference-counted picture in CPU memory: two planes of 16-bit samples in
// 4:2:0 layout. Plane 0 holds luma (one sample per pixel), plane 1 holds Cb
// and Cr interleaved at half the width and half the height (rounded up). A
// 10-bit code c is stored as c * 64, that is in the top ten bits of the word.
//
// Ownership follows the retain/release model: a new buffer has one
// reference; the last Release() frees it or hands it back to its pool.
// PixelBufferRef (pixel_buffer_ref.h) does the counting for C++ callers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "qv/video/pixel_format.h"

namespace qv::video {

class PixelBuffer;

// Receives a buffer whose last reference went away. A pool keeps it for
// reuse (Revive() hands it out again) or frees it with PixelBuffer::Free.
class PixelBufferRecycler {
 public:
  virtual ~PixelBufferRecycler() = default;
  virtual void Recycle(PixelBuffer* buffer) = 0;
};

class PixelBuffer {
 public:
  static constexpr std::size_t kPlaneCount = 2;
  // Every plane and every row starts on this boundary so that row loops can
  // be vectorised and rows can be wrapped as texture memory.
  static constexpr std::size_t kRowAlignment = 64;

  // A new buffer with one reference, or null for a size or format this
  // buffer type cannot hold. The recycler, when given, receives the buffer
  // instead of it being freed when its last reference goes.
  static PixelBuffer* Allocate(int width, int height, std::uint32_t pixel_format,
                               std::shared_ptr<PixelBufferRecycler> recycler = nullptr);
  // Frees a buffer whose count has reached zero (for recyclers).
  static void Free(PixelBuffer* buffer);

  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  void Retain();
  void Release();
  // A recycled buffer (count zero) gets its first reference again.
  void Revive();
  std::int32_t RetainCount() const { return ref_count_.load(std::memory_order_acquire); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint32_t PixelFormat() const { return pixel_format_; }
  std::size_t PlaneCount() const { return kPlaneCount; }
  // Plane sizes in samples (plane 1 counts one Cb/Cr pair as one sample);
  // an index past the last plane gives 0 and a null address.
  int PlaneWidth(std::size_t plane) const;
  int PlaneHeight(std::size_t plane) const;
  std::size_t BytesPerRow(std::size_t plane) const;
  std::uint8_t* PlaneBaseAddress(std::size_t plane) const;
  std::size_t PlaneSize(std::size_t plane) const { return BytesPerRow(plane) * PlaneHeight(plane); }
  // Row y of a plane as 16-bit words (plane 1: Cb, Cr, Cb, Cr, ...).
  std::uint16_t* PlaneRow(std::size_t plane, int y) const {
    return reinterpret_cast<std::uint16_t*>(PlaneBaseAddress(plane) + BytesPerRow(plane) * y);
  }

 private:
  struct PlaneLayout {
    int width = 0;
    int height = 0;
    std::size_t bytes_per_row = 0;
    std::size_t offset = 0;
  };
  PixelBuffer(int width, int height, std::uint32_t pixel_format, std::uint8_t* memory,
              const PlaneLayout (&planes)[kPlaneCount], std::shared_ptr<PixelBufferRecycler> recycler);
  ~PixelBuffer();

  const int width_;
  const int height_;
  const std::uint32_t pixel_format_;
  std::uint8_t* const memory_;
  PlaneLayout planes_[kPlaneCount];
  std::shared_ptr<PixelBufferRecycler> recycler_;
  std::atomic<std::int32_t> ref_count_{1};
};

}  // namespace qv::video
