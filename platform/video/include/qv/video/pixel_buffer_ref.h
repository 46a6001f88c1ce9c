// Holds one reference to a PixelBuffer: copying retains, destruction releases.
#pragma once

#include <utility>

#include "qv/video/pixel_buffer.h"

namespace qv::video {

class PixelBufferRef {
 public:
  PixelBufferRef() = default;
  // Takes over a reference the caller already owns (for example from
  // PixelBuffer::Allocate or a C function that returns an owned buffer).
  static PixelBufferRef Adopt(PixelBuffer* buffer) { return PixelBufferRef(buffer); }
  // Adds a reference of its own.
  static PixelBufferRef Retain(PixelBuffer* buffer) {
    if (buffer != nullptr) buffer->Retain();
    return PixelBufferRef(buffer);
  }

  PixelBufferRef(const PixelBufferRef& other) : buffer_(other.buffer_) {
    if (buffer_ != nullptr) buffer_->Retain();
  }
  PixelBufferRef(PixelBufferRef&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
  PixelBufferRef& operator=(PixelBufferRef other) noexcept {
    std::swap(buffer_, other.buffer_);
    return *this;
  }
  ~PixelBufferRef() { Reset(); }

  void Reset() {
    if (PixelBuffer* buffer = std::exchange(buffer_, nullptr)) buffer->Release();
  }
  // Gives the reference to the caller, who must release it.
  PixelBuffer* Detach() { return std::exchange(buffer_, nullptr); }

  PixelBuffer* get() const { return buffer_; }
  PixelBuffer* operator->() const { return buffer_; }
  PixelBuffer& operator*() const { return *buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

 private:
  explicit PixelBufferRef(PixelBuffer* buffer) : buffer_(buffer) {}
  PixelBuffer* buffer_ = nullptr;
};

}  // namespace qv::video
