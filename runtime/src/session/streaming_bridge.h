// The seam between the session and streaming.
//
// The session reaches the streaming side only through this interface; the
// streaming bridge implements it over the server's C-callable tav_*
// functions and registers a factory at library load. Without a factory the
// session runs in its no-streaming mode: every state is reached, frames are
// validated and snapshotted, nothing is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "frame/frame_sink.h"
#include "graphics/graphics_context.h"
#include "input/tracking_source.h"
#include "swapchain/frame_image_source.h"

namespace tavrel {

class StreamingBridge : public FrameSink {
 public:
  ~StreamingBridge() override = default;
  // Starts the service for per-eye width x height at fps; false on failure.
  virtual bool Start(uint32_t width, uint32_t height, uint32_t fps) = 0;
  virtual void Stop() = 0;
  // Whether a stream handle exists (tav_stream_start succeeded).
  virtual bool HasStreamHandle() const = 0;
  // tav_stream_is_connected.
  virtual bool IsConnected() const = 0;
  // tav_stream_target_refresh_hz; 0 or 1 count as 1.
  virtual uint32_t TargetRefreshHz() const = 0;
  virtual std::string GetClientName() const = 0;
  virtual std::string GetClientIp() const = 0;
  // The client's tracking, owned by the bridge; null when there is none.
  virtual TrackingSource* GetTrackingReceiver() = 0;
  // Frames the bridge's mailbox replaced with a newer one before encoding.
  virtual uint64_t MailboxDroppedFrames() const { return 0; }
  // The time the encoder needs per frame over its last second of work, ns;
  // 0 when not known. Any thread.
  virtual int64_t EncoderFramePeriodNs() const { return 0; }
};

using StreamingBridgeFactory = std::function<std::unique_ptr<StreamingBridge>(const GraphicsContext& context)>;

// Process-wide; an empty factory selects the no-streaming mode.
void SetStreamingBridgeFactory(StreamingBridgeFactory factory);
// A new bridge, or null in the no-streaming mode.
std::unique_ptr<StreamingBridge> CreateStreamingBridge(const GraphicsContext& context);
bool HasStreamingBridgeFactory();

}  // namespace tavrel
