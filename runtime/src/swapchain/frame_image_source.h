// The records a submitted frame hands to streaming: one eye image
// (FrameImageSource) and the whole frame (FrameSource).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <qv/gpu/shared_event.h>
#include <qv/gpu/texture.h>

#include "tav_conv.h"

#include "swapchain/stream_metadata.h"
#include "swapchain/staging_lease.h"

namespace tavrel {

// Shared ownership of a GPU object whose deleter sends one release.
template <typename T>
std::shared_ptr<T> ShareRetained(T* object) {
  if (object == nullptr) return {};
  object->Retain();
  return std::shared_ptr<T>(object, [](T* held) { held->Release(); });
}
// Takes over a reference the caller owns (a New* result).
template <typename T>
std::shared_ptr<T> AdoptRetained(T* object) {
  if (object == nullptr) return {};
  return std::shared_ptr<T>(object, [](T* held) { held->Release(); });
}

struct FrameImageSource {
  uint32_t reserved0 = 0;
  std::shared_ptr<qv::gpu::Texture> texture;
  uint32_t reserved1 = 0;
  std::shared_ptr<qv::gpu::SharedEvent> ready_event;
  // The picture is complete once the event reaches this value; 0 = ready.
  uint64_t ready_value = 0;
  StagingLease lease;
  int32_t rect_x = 0;
  int32_t rect_y = 0;
  int32_t rect_width = 0;
  int32_t rect_height = 0;
  // A snapshot no other frame was handed: the frame may draw into it.
  bool first_hand_out = false;

  bool HasPicture() const { return texture != nullptr; }
};

// A layer drawn over the eyes: its image and, per eye it shows to, where
// (the texture of each entry is filled in when the frame is sent).
struct LayerImageSource {
  FrameImageSource image;
  TavConvLayer eyes[2]{};
  bool shows[2] = {false, false};
};

// Moved, never copied: dropping it returns its staging slots.
struct FrameSource {
  FrameSource() = default;
  FrameSource(FrameSource&&) noexcept = default;
  FrameSource& operator=(FrameSource&&) noexcept = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  FrameImageSource left;
  FrameImageSource right;
  FrameImageSource depth;
  // In submission order.
  std::vector<LayerImageSource> layers;
  StreamMetadata metadata;
};

// The texture itself for a plain texture, a one-slice view for a slice of
// an array texture, empty for a null texture or a slice out of range.
FrameImageSource MakeMetalFrameImageSource(qv::gpu::Texture* texture, uint32_t array_size, uint32_t array_index,
                                           StagingLease lease, qv::gpu::SharedEvent* event, uint64_t value);

// True once the source's picture is complete, false when timeout_ms passed.
bool KestWaitForFrameImageSource(const FrameImageSource& source, uint32_t timeout_ms);

}  // namespace tavrel
