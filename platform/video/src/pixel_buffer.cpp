/*
 * Allocates 10-bit biplanar 4:2:0 video-range buffers as one aligned block: a luma plane followed
 * by an interleaved CbCr plane at half size, with every row padded to kRowAlignment. Buffers are
 * reference counted. The last Release hands the buffer to its recycler if it has one and deletes
 * it otherwise, and Revive restarts the count at one for reuse.
 */
#include "qv/video/pixel_buffer.h"

#include <cstdlib>
#include <new>

namespace qv::video {
namespace {

std::size_t AlignUp(std::size_t value, std::size_t alignment) {
  // Rounds up to a multiple, e.g. AlignUp(3842, 64) is 3904.
  return (value + alignment - 1) / alignment * alignment;
}

// Largest side we accept; keeps every size computation far from overflow.
constexpr int kMaxSide = 1 << 15;

}  // namespace

PixelBuffer* PixelBuffer::Allocate(int width, int height, std::uint32_t pixel_format,
                                   std::shared_ptr<PixelBufferRecycler> recycler) {
  if (pixel_format != kPixelFormat420YpCbCr10BiPlanarVideoRange) return nullptr;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;

  PlaneLayout planes[kPlaneCount];
  planes[0].width = width;
  planes[0].height = height;
  planes[0].bytes_per_row = AlignUp(std::size_t(width) * 2, kRowAlignment);
  // Odd sizes round up: width 1921 gives 961 chroma samples, each a two-byte Cb and Cr pair, so
  // 3844 bytes per row before padding.
  planes[1].width = (width + 1) / 2;
  planes[1].height = (height + 1) / 2;
  planes[1].bytes_per_row = AlignUp(std::size_t(planes[1].width) * 4, kRowAlignment);
  planes[0].offset = 0;
  planes[1].offset = planes[0].bytes_per_row * std::size_t(planes[0].height);
  const std::size_t total = planes[1].offset + planes[1].bytes_per_row * std::size_t(planes[1].height);

  // total is a multiple of kRowAlignment because every row size is, as std::aligned_alloc
  // requires.
  auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlignment, total));
  if (memory == nullptr) return nullptr;
  PixelBuffer* buffer = new (std::nothrow) PixelBuffer(width, height, pixel_format, memory, planes, std::move(recycler));
  // The block is not yet owned by a buffer, so it is freed here.
  if (buffer == nullptr) std::free(memory);
  return buffer;
}

void PixelBuffer::Free(PixelBuffer* buffer) { delete buffer; }

PixelBuffer::PixelBuffer(int width, int height, std::uint32_t pixel_format, std::uint8_t* memory,
                         const PlaneLayout (&planes)[kPlaneCount],
                         std::shared_ptr<PixelBufferRecycler> recycler)
    : width_(width),
      height_(height),
      pixel_format_(pixel_format),
      memory_(memory),
      recycler_(std::move(recycler)) {
  for (std::size_t i = 0; i < kPlaneCount; ++i) planes_[i] = planes[i];
}

PixelBuffer::~PixelBuffer() { std::free(memory_); }

void PixelBuffer::Retain() { ref_count_.fetch_add(1, std::memory_order_relaxed); }

void PixelBuffer::Release() {
  // acq_rel lets the last releaser see every other holder's writes before the buffer is recycled
  // or deleted.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Keep the recycler alive across the call: it may free this buffer, and
  // with it the buffer's own reference to the recycler.
  std::shared_ptr<PixelBufferRecycler> recycler = recycler_;
  if (recycler) {
    recycler->Recycle(this);
  } else {
    delete this;
  }
}

// Stores rather than adds, so it is only for a buffer no one holds, such as one taken from the
// free list.
void PixelBuffer::Revive() { ref_count_.store(1, std::memory_order_release); }

int PixelBuffer::PlaneWidth(std::size_t plane) const { return plane < kPlaneCount ? planes_[plane].width : 0; }

int PixelBuffer::PlaneHeight(std::size_t plane) const { return plane < kPlaneCount ? planes_[plane].height : 0; }

std::size_t PixelBuffer::BytesPerRow(std::size_t plane) const {
  return plane < kPlaneCount ? planes_[plane].bytes_per_row : 0;
}

std::uint8_t* PixelBuffer::PlaneBaseAddress(std::size_t plane) const {
  return plane < kPlaneCount ? memory_ + planes_[plane].offset : nullptr;
}

}  // namespace qv::video
