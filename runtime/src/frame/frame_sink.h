// Where a submitted frame goes: the streaming side takes it without waiting.
#pragma once

#include "swapchain/frame_image_source.h"

namespace tavrel {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Takes the frame without waiting; the encode thread waits for its
  // snapshot copies.
  virtual void SendFrame(FrameSource&& frame) = 0;
};

}  // namespace tavrel
