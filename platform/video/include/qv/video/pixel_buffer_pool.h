// A pool of equally sized pixel buffers. Released buffers come back to the
// pool and are handed out again (their contents are not cleared). An
// allocation threshold bounds how many buffers may be out at once; asking
// beyond it fails at once with kWouldExceedAllocationThreshold instead of
// waiting for a buffer to come back.
//
// Buffers may outlive the pool; they are then freed on their last release.
// All methods are thread-safe.
#pragma once

#include <cstdint>
#include <memory>

#include "qv/video/pixel_buffer_ref.h"
#include "qv/video/video_status.h"

namespace qv::video {

struct PixelBufferAttributes {
  int width = 0;
  int height = 0;
  std::uint32_t pixel_format = kPixelFormat420YpCbCr10BiPlanarVideoRange;
};

struct PixelBufferPoolAttributes {
  // Buffers made when the pool is created.
  int minimum_buffer_count = 0;
};

// Per-request options.
struct PixelBufferPoolAuxAttributes {
  // At most this many buffers out at once; 0 means no limit.
  int allocation_threshold = 0;
};

class PixelBufferPool {
 public:
  // Null when the buffer attributes describe no valid buffer.
  static std::unique_ptr<PixelBufferPool> Create(const PixelBufferPoolAttributes& pool_attributes,
                                                 const PixelBufferAttributes& buffer_attributes);
  ~PixelBufferPool();
  PixelBufferPool(const PixelBufferPool&) = delete;
  PixelBufferPool& operator=(const PixelBufferPool&) = delete;

  // A buffer with one reference for the caller in *out; on failure *out is
  // left empty.
  VideoStatus CreatePixelBuffer(const PixelBufferPoolAuxAttributes& aux, PixelBufferRef* out);
  VideoStatus CreatePixelBuffer(PixelBufferRef* out) { return CreatePixelBuffer({}, out); }

  const PixelBufferAttributes& BufferAttributes() const { return attributes_; }
  // Buffers handed out and not yet back.
  int OutstandingCount() const;
  // Buffers waiting in the pool for reuse.
  int FreeCount() const;

  class Store;  // the part buffers keep alive after the pool is gone

 private:
  PixelBufferPool(const PixelBufferAttributes& attributes, std::shared_ptr<Store> store);
  const PixelBufferAttributes attributes_;
  const std::shared_ptr<Store> store_;
};

}  // namespace qv::video
