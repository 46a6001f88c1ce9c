/*
 * Builds the streaming record for one eye image: either the whole GPU texture or a one-slice view
 * of an array texture, plus the ready event, its target value and the staging lease. A companion
 * wait checks that event before the picture is read.
 */
#include "swapchain/frame_image_source.h"

#include <spdlog/spdlog.h>

namespace tavrel {

FrameImageSource MakeMetalFrameImageSource(qv::gpu::Texture* texture, uint32_t array_size, uint32_t array_index,
                                           StagingLease lease, qv::gpu::SharedEvent* event, uint64_t value) {
  FrameImageSource source;
  if (texture == nullptr) return source;
  // With array_size below 2 or a texture not of 2D-array type, the texture itself is shared even
  // when array_index is nonzero.
  if (array_size < 2 || texture->Type() != qv::gpu::TextureType::Type2DArray) {
    source.texture = ShareRetained(texture);
  } else if (array_index < texture->ArrayLength()) {
    source.texture = AdoptRetained(texture->NewTextureView(array_index));
    if (!source.texture) return source;
  } else {
    spdlog::warn("Tavrel: arrayIndex {} >= arrayLength {}", array_index, texture->ArrayLength());
    return source;
  }
  source.ready_event = ShareRetained(event);
  source.ready_value = value;
  source.lease = std::move(lease);
  return source;
}

bool KestWaitForFrameImageSource(const FrameImageSource& source, uint32_t timeout_ms) {
  // A missing event or a value of 0 counts as ready, and the signaled value is checked before any
  // blocking wait.
  if (!source.ready_event || source.ready_value == 0) return true;
  if (source.ready_event->SignaledValue() >= source.ready_value) return true;
  return source.ready_event->WaitUntilSignaledValue(source.ready_value, timeout_ms);
}

}  // namespace tavrel
