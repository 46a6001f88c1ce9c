/*
 * Hands out pixel buffers from a shared Store that keeps returned buffers in a free list for
 * reuse. outstanding_ counts buffers handed out plus any being allocated, and each request's
 * allocation threshold caps it. Destroying the pool abandons the store: the free list is freed,
 * and buffers returned afterwards are freed instead of kept.
 */
#include "qv/video/pixel_buffer_pool.h"

#include <mutex>
#include <vector>

namespace qv::video {

// Owns the free list and the count of buffers out. Buffers hold it through
// their recycler reference, so it lives until the pool and every buffer are
// gone; once the pool is gone, returning buffers are freed.
class PixelBufferPool::Store final : public PixelBufferRecycler,
                                     public std::enable_shared_from_this<PixelBufferPool::Store> {
 public:
  explicit Store(const PixelBufferAttributes& attributes) : attributes_(attributes) {}
  ~Store() override {
    for (PixelBuffer* buffer : free_) PixelBuffer::Free(buffer);
  }

  bool Prefill(int count) {
    for (int i = 0; i < count; ++i) {
      PixelBuffer* buffer = AllocateBuffer();
      if (buffer == nullptr) return false;
      {
        std::lock_guard lock(mutex_);
        // Counted before Release so that Recycle's decrement leaves the count where it started.
        ++outstanding_;
      }
      buffer->Release();  // lands in the free list through Recycle
    }
    return true;
  }

  VideoStatus Take(int threshold, PixelBufferRef* out) {
    {
      std::lock_guard lock(mutex_);
      // E.g. threshold 3 with 3 out is refused; a threshold of zero or less sets no cap.
      if (threshold > 0 && outstanding_ >= threshold) return VideoStatus::kWouldExceedAllocationThreshold;
      ++outstanding_;
      if (!free_.empty()) {
        PixelBuffer* buffer = free_.back();
        free_.pop_back();
        // A buffer in the free list was released to a count of zero; Revive makes it one for the
        // new reference.
        buffer->Revive();
        *out = PixelBufferRef::Adopt(buffer);
        return VideoStatus::kOk;
      }
    }
    // Allocate outside the lock; the slot is already counted.
    PixelBuffer* buffer = AllocateBuffer();
    if (buffer == nullptr) {
      std::lock_guard lock(mutex_);
      // Gives back the slot reserved above.
      --outstanding_;
      return VideoStatus::kAllocationFailed;
    }
    *out = PixelBufferRef::Adopt(buffer);
    return VideoStatus::kOk;
  }

  void Recycle(PixelBuffer* buffer) override {
    std::unique_lock lock(mutex_);
    --outstanding_;
    // After Abandon, returning buffers are freed, outside the lock.
    if (abandoned_) {
      lock.unlock();
      PixelBuffer::Free(buffer);
      return;
    }
    free_.push_back(buffer);
  }

  void Abandon() {
    std::vector<PixelBuffer*> free;
    {
      std::lock_guard lock(mutex_);
      abandoned_ = true;
      // Swapping empties the list under the lock so the buffers are freed without holding it.
      free.swap(free_);
    }
    for (PixelBuffer* buffer : free) PixelBuffer::Free(buffer);
  }

  int Outstanding() const {
    std::lock_guard lock(mutex_);
    return outstanding_;
  }
  int Free() const {
    std::lock_guard lock(mutex_);
    return int(free_.size());
  }

 private:
  PixelBuffer* AllocateBuffer() {
    return PixelBuffer::Allocate(attributes_.width, attributes_.height, attributes_.pixel_format,
                                 shared_from_this());
  }

  const PixelBufferAttributes attributes_;
  mutable std::mutex mutex_;
  std::vector<PixelBuffer*> free_;
  int outstanding_ = 0;
  bool abandoned_ = false;
};

std::unique_ptr<PixelBufferPool> PixelBufferPool::Create(const PixelBufferPoolAttributes& pool_attributes,
                                                         const PixelBufferAttributes& buffer_attributes) {
  // Probe the attributes once so that an impossible buffer fails here.
  PixelBuffer* probe = PixelBuffer::Allocate(buffer_attributes.width, buffer_attributes.height,
                                             buffer_attributes.pixel_format);
  if (probe == nullptr) return nullptr;
  // Released at once; the probe only checks that the attributes can be allocated.
  probe->Release();

  auto store = std::make_shared<Store>(buffer_attributes);
  if (pool_attributes.minimum_buffer_count > 0 && !store->Prefill(pool_attributes.minimum_buffer_count)) {
    // Frees the buffers already prefilled and marks the store so that none is kept.
    store->Abandon();
    return nullptr;
  }
  return std::unique_ptr<PixelBufferPool>(new PixelBufferPool(buffer_attributes, std::move(store)));
}

PixelBufferPool::PixelBufferPool(const PixelBufferAttributes& attributes, std::shared_ptr<Store> store)
    : attributes_(attributes), store_(std::move(store)) {}

// The store may outlive the pool through buffers still out.
PixelBufferPool::~PixelBufferPool() { store_->Abandon(); }

VideoStatus PixelBufferPool::CreatePixelBuffer(const PixelBufferPoolAuxAttributes& aux, PixelBufferRef* out) {
  if (out == nullptr) return VideoStatus::kInvalidArgument;
  // out is reset before the take, whatever the take's result.
  out->Reset();
  return store_->Take(aux.allocation_threshold, out);
}

int PixelBufferPool::OutstandingCount() const { return store_->Outstanding(); }

int PixelBufferPool::FreeCount() const { return store_->Free(); }

}  // namespace qv::video
